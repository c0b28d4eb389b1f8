// The mailbox call application: its handle, the prompt list of each state,
// the timers of a recording, and the deposit of a message.
#include "mailbox_fixture.h"

namespace {

TEST_F(mailbox, the_handle_writes_back_only_what_changed) {
    {
        // The inner braces matter in this test: a handle writes its changes to the row when it
        // goes out of scope, so the row can be checked only after the block.
        mailbox_cobj m(call, 0);
        EXPECT_EQ(m.leg, primary) << "leg 0 takes the primary leg";
        EXPECT_EQ(mb_text(m.port), "7");
        EXPECT_EQ(m.owner, owner);
        // Changes are judged by value. The empty column was read as 0, so assigning 0 is no change
        // and "i4" stays empty instead of turning into "0".
        m.message = 0;  // "" reads 0: no change
    }
    EXPECT_EQ(cobj("i4"), "");
    memory_table(table_id::cobjs).set(call, str("i4"), str("12"), db_write::none);
    {
        mailbox_cobj m(call, 0);
        // The same number that was just read, so only the state differs when this handle ends.
        m.message = 12;
        m.state = str("menu");
    }
    EXPECT_EQ(cobj("i4"), "12");
    EXPECT_EQ(cobj("is"), "menu");
    {
        mailbox_cobj m(call, 0);
        // Gives the handle something to write back. Without a change the test would pass even if
        // writing recreated the deleted row.
        m.state = str("full");
        memory_table(table_id::cobjs).delete_row(call);
    }
    EXPECT_FALSE(memory_table(table_id::cobjs).exists(call)) << "a vanished row is not recreated";
}

TEST_F(mailbox, announcement_lists) {
    struct row {
        const char* state;
        // The greeting asked for. It is used if personal_greetings lists it, which holds for 2 but
        // not for 3. Then the number in "personal" decides, and if that is empty the box name is
        // spoken.
        int32_t greeting;
        const char* mb_enable;
        const char* personal;
        // "false" drops the request to leave a message but keeps the beep, as the last row shows;
        // the caller still needs to know when recording starts.
        const char* record_annoucement;
        std::string list;
    } cases[] = {
        {"announcement", 0, "fax", "", "",
         "space50 $m/bi_ced.wav space50 $m/bi_ced.wav space50 $a/busy.wav"},
        {"anorec", 0, "fax", "", "", "space50 $m/bi_ced.wav space50 $m/bi_ced.wav space50 $a/busy.wav"},
        // A numeric account name is said digit by digit.
        {"announcement", 0, "", "", "",
         "$a/mb_this_is_the_mailbox_of.wav $a/bi_4.wav $a/bi_1.wav $a/mb_leave_msg_after_tone.wav $m/mb_beep.wav"},
        {"anorec", 0, "", "", "", "$a/mb_this_is_the_mailbox_of.wav $a/bi_4.wav $a/bi_1.wav"},
        {"announcement", 2, "", "", "",
         "recordings/personal" + std::to_string(owner) +
             "-2.wav $a/mb_leave_msg_after_tone.wav $m/mb_beep.wav"},
        {"announcement", 3, "", "1", "",
         "recordings/personal" + std::to_string(owner) +
             "-1.wav $a/mb_leave_msg_after_tone.wav $m/mb_beep.wav"},
        {"announcement", 3, "", "", "",
         "$a/mb_this_is_the_mailbox_of.wav $a/bi_4.wav $a/bi_1.wav $a/mb_leave_msg_after_tone.wav $m/mb_beep.wav"},
        {"announcement", 0, "", "1", "false", "recordings/personal" + std::to_string(owner) + "-1.wav $m/mb_beep.wav"},
    };
    // Greeting 3 is left out on purpose: two rows ask for it and must fall back, one to personal
    // greeting 1 and one to the spoken name.
    set_owner("personal_greetings", "1 2");
    for (const row& c : cases) {
        set_owner("mb_enable", c.mb_enable);
        set_owner("personal", c.personal);
        // Written to the account here and to the domain below, so both levels agree in every row
        // and an empty row clears the "false" of another at both.
        set_owner("record_annoucement", c.record_annoucement);
        set_domain("record_annoucement", c.record_annoucement);
        EXPECT_EQ(prompts(c.state, c.greeting), c.list) << c.state << " " << c.greeting;
    }
}

TEST_F(mailbox, the_escape_and_a_named_box) {
    int32_t letters = extension("sales");
    // "iu" is the owner of the box on this call. Pointing it at the other account changes whose
    // greeting is spoken without a new call.
    memory_table(table_id::cobjs).set(call, str("iu"), str(letters, 0), db_write::none);
    // The name "sales" cannot be said digit by digit, so the general greeting stands in for it,
    // where the numeric account 41 gets bi_4 and bi_1.
    EXPECT_EQ(prompts("announcement"), "$a/mb_you_have_reached.wav $a/mb_leave_msg_after_tone.wav $m/mb_beep.wav");
    // An escape target adds the operator prompt and its key. They come before the beep, as the
    // recording follows the beep.
    set_domain("mailbox_escape", "0");
    EXPECT_EQ(prompts("announcement"), "$a/mb_you_have_reached.wav $a/mb_leave_msg_after_tone.wav "
                                       "$a/mb_connect_operator.wav $a/bi_press_0.wav space20 $m/mb_beep.wav");
    int32_t row = memory_table(table_id::users).get(letters, str("id")).to_int();
    // "-" at the extension switches the escape off for this box although the domain still has "0";
    // an empty value would leave the domain's in force. The users row gives the number of the
    // extensions row to write to.
    memory_table(table_id::extensions).set(row, str("mailbox_escape"), str("-"), db_write::none);
    EXPECT_EQ(prompts("anorec"), "$a/mb_you_have_reached.wav");
}

TEST_F(mailbox, counts_menus_and_fixed_lists) {
    // One new and one already heard message, told apart by the second argument. The list below
    // therefore names both counts, each of them one.
    stored_voicemail("", false);
    stored_voicemail("", true);
    EXPECT_EQ(prompts("read_messages"), "$a/mb_you_have.wav $a/bi_1f.wav $a/mb_new.wav $a/mb_and.wav "
                                        "$a/bi_1f.wav $a/mb_saved.wav $a/mb_messages.wav");
    // A hotel account hears only the first two parts of the main menu. The setting is emptied
    // again below to compare with the full one.
    set_owner("euse", "hotel");
    EXPECT_EQ(prompts("menu"), "$a/mb_main_menu.wav $a/mb_main_menu1.wav space50");
    set_owner("euse", "");
    EXPECT_EQ(prompts("menu"), "$a/mb_main_menu.wav $a/mb_main_menu1.wav $a/mb_main_menu2.wav "
                               "$a/mb_main_menu3.wav $a/mb_main_menu4.wav $a/mb_main_menu9.wav space50");
    EXPECT_EQ(prompts("full"), "$a/mb_full.wav");
    EXPECT_EQ(prompts("record"), "");
    EXPECT_EQ(prompts("fax"), "space5 $m/bi_ced.wav space5");
    // "record" and an unknown state both give an empty list. What tells them apart is the log
    // line, so the capture starts only now.
    log_capture log(log_category::app, 7);
    EXPECT_EQ(prompts("nonsense"), "");
    EXPECT_NE(log.text().find("Mailbox: Illegal state nonsense"), std::string::npos);
}

TEST_F(mailbox, an_empty_box_counts_zero) {
    // With no messages there is a single count of zero, without the split into new and saved, and
    // a pause at the end.
    EXPECT_EQ(prompts("read_messages"), "$a/mb_you_have.wav $a/bi_0.wav $a/mb_messages.wav space20");
}

// Entering "record" arms the maximum length and a longer inactivity timer.
TEST_F(mailbox, recording_timers_on_the_hand_clock) {
    struct row {
        // Seconds, while the expected times are in milliseconds: "20" stops the recording at
        // 20000. An empty value means 300 seconds, and "0" means no limit, so no "stop" is armed.
        const char* max_mb_duration;
        int64_t stop_ms;      // 0: no "stop"
        int64_t inactive_ms;
    } cases[] = {
        {"", 300000, 600000},
        {"20", 20000, 320000},
        // Last: the inactivity timer ends the call.
        {"0", 0, 3600000},
    };
    for (const row& c : cases) {
        set_domain("max_mb_duration", c.max_mb_duration);
        // Removes timers left over from the previous row. A "stop" still armed from there would
        // break the check that "0" arms none.
        clear_call_object_callbacks();
        {
            mailbox_cobj m(call, 0);
            m.state = str("announcement");
            // The timers are armed by entering the state, so setting the field alone as in the
            // line above would not start them.
            m.enter_state(str("record"));
        }
        EXPECT_EQ(cobj("is"), "record");
        if (c.stop_ms == 0) {
            EXPECT_FALSE(has_call_object_callback(call, str("stop"))) << c.max_mb_duration;
        } else {
            // Both sides of the limit are tested: one millisecond before it the timer is still
            // armed, and the one millisecond added next makes it fire.
            EXPECT_TRUE(armed_after("stop", c.stop_ms - 1)) << c.max_mb_duration;
            // The recording ends: the options after recording, the message kept.
            EXPECT_FALSE(armed_after("stop", 1)) << c.max_mb_duration;
            EXPECT_EQ(cobj("is"), "after_recording");
            int32_t id = memory_table(table_id::cobjs).get(call, str("i4")).to_int();
            EXPECT_EQ(mb_text(memory_table(table_id::messages).get(id, str("type"))), "vmail");
            // The duration is stored in whole seconds and equals the limit, as the recording was
            // cut off by the timer: 20000 ms gives "20".
            EXPECT_EQ(mb_text(memory_table(table_id::messages).get(id, str("duration"))),
                      std::to_string(c.stop_ms / 1000));
            // Puts the row back directly, so the next case again enters "record" from outside it.
            memory_table(table_id::cobjs).set(call, str("is"), str("announcement"), db_write::none);
            continue;
        }
        // With no length limit the inactivity timer is what remains: still armed after 3599999 ms,
        // gone one millisecond later.
        EXPECT_TRUE(armed_after("inactive", c.inactive_ms - 1)) << c.max_mb_duration;
        EXPECT_FALSE(armed_after("inactive", 1)) << c.max_mb_duration;
        memory_table(table_id::cobjs).set(call, str("is"), str("announcement"), db_write::none);
    }
}

// A caller who hangs up while recording: the minimum length decides.
TEST_F(mailbox, hanging_up_keeps_or_discards_by_the_minimum) {
    struct row {
        // The minimum length in seconds. A recording of exactly one second passes the default,
        // half a second does not. For 3 seconds, a minimum of 5 discards and 2 keeps.
        const char* mb_min_dur;
        int64_t recorded_ms;
        bool kept;
    } cases[] = {
        {"", 500, false},
        {"", 1000, true},
        {"5", 3000, false},
        {"2", 3000, true},
    };
    for (const row& c : cases) {
        set_domain("mb_min_dur", c.mb_min_dur);
        memory_table(table_id::cobjs).set(call, str("is"), str("announcement"), db_write::none);
        log_capture log(log_category::app, 5);
        {
            // The first handle must end before the clock moves, so that the state and the message
            // id are in the row. The hang-up then comes through a new handle, as a separate event
            // would.
            mailbox_cobj m(call, 0);
            m.enter_state(str("record"));
        }
        // Taken before the hang-up, because the id is needed afterwards to check that a discarded
        // message is really gone and to find its log line.
        int32_t id = memory_table(table_id::cobjs).get(call, str("i4")).to_int();
        advance_clock_ms(c.recorded_ms);
        {
            mailbox_cobj m(call, 0);
            m.on_hangup();
        }
        db_table& messages = memory_table(table_id::messages);
        EXPECT_EQ(messages.exists(id), c.kept) << c.mb_min_dur << " " << c.recorded_ms;
        if (c.kept) {
            EXPECT_EQ(mb_text(messages.get(id, str("type"))), "vmail");
            EXPECT_EQ(mb_text(messages.get(id, str("duration"))), std::to_string(c.recorded_ms / 1000));
            // The kept message remembers the call it came from, here by the call id of the
            // caller's side.
            EXPECT_EQ(mb_text(messages.get(id, str("callid"))), "caller-call@host");
            EXPECT_EQ(cobj("sc"), "200");
            // Each row starts with a box that holds nothing from the row before.
            messages.delete_row(id);
        } else {
            std::string text = log.text();
            EXPECT_NE(text.find("Voicemail from \"Forty\" <sip:40@pbx.example>;tag=1 to 41 too short, discarding it"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("Voice mail message " + std::to_string(id) + " is not kept, not sending MWI"),
                      std::string::npos)
                << text;
        }
        // Entering "record" armed timers on the hand clock. They are cleared here so that the time
        // added for the next row cannot fire them.
        clear_call_object_callbacks();
    }
}

// A box of size 3 holding 3 messages.
TEST_F(mailbox, a_full_box_makes_room_or_refuses) {
    set_owner("mb_size", "3");
    int32_t oldest = stored_voicemail("", false);
    // Gives the first message an earlier start than the other two, so it is clear which one has to
    // go when room is made.
    advance_clock_ms(1000);
    stored_voicemail("", false);
    stored_voicemail("", false);
    {
        mailbox_cobj m(call, 0);
        // Without a policy a box at its limit refuses the caller and deletes nothing: three
        // messages before and after.
        EXPECT_EQ(mb_text(m.initial_mailbox_state(false)), "full");
        // Detaches the handle from the call, so nothing is written to the call's row when it goes
        // out of scope and the next block starts from the same row.
        m.call = 0;
    }
    EXPECT_EQ(messages_of_owner(), 3);
    // Now the check itself deletes: the oldest message goes, two of three remain, and the caller
    // gets the normal greeting.
    set_owner("mb_policy", "room");
    {
        mailbox_cobj m(call, 0);
        EXPECT_EQ(mb_text(m.initial_mailbox_state(false)), "announcement");
        m.call = 0;
    }
    EXPECT_EQ(messages_of_owner(), 2);
    EXPECT_FALSE(memory_table(table_id::messages).exists(oldest));
    // A box that takes nothing keeps what it has under "room".
    set_owner("mb_size", "0");
    {
        mailbox_cobj m(call, 0);
        EXPECT_EQ(mb_text(m.initial_mailbox_state(false)), "anorec");
        m.call = 0;
    }
    EXPECT_EQ(messages_of_owner(), 2);
    // Age expiry: older than a day goes.
    set_owner("mb_policy", "1");
    // One second more than the 86400 of a day. A number as the policy is an age in days, so "1"
    // now covers both remaining messages.
    advance_clock_s(86401);
    {
        mailbox_cobj m(call, 0);
        // The returned state does not matter here; the call is made for the expiry it carries out
        // on the way.
        m.initial_mailbox_state(false);
        m.call = 0;
    }
    EXPECT_EQ(messages_of_owner(), 0);
}

TEST_F(mailbox, the_owner_enters_by_pin_name_or_messages) {
    // A set PIN is asked for unless mb_enter_pin is "false". "always" asks even without a PIN, but
    // only on an inbound leg. Once no PIN is needed, an owner whose name_use is not "true" is
    // first sent to record a name.
    struct row {
        const char* enter_pin;
        const char* pin;
        const char* name_use;
        const char* inbound;
        const char* state;
    } cases[] = {
        {"", "", "true", "true", "menu"},
        {"", "", "", "true", "name_greet"},
        {"", "1234", "true", "true", "ask_pin"},
        {"false", "1234", "true", "true", "menu"},
        {"always", "", "true", "true", "ask_pin"},
        {"always", "", "true", "false", "menu"},
    };
    for (const row& c : cases) {
        set_domain("mb_enter_pin", c.enter_pin);
        set_owner("mb_pin", c.pin);
        set_owner("name_use", c.name_use);
        // The direction is read from the primary leg, so it has to be in place before the state is
        // worked out.
        memory_table(table_id::legs).set(primary, str("inbound"), str(c.inbound), db_write::none);
        mailbox_cobj m(call, 0);
        // The argument true asks for the owner's way in; the tests of the full box pass false for
        // a caller's.
        EXPECT_EQ(mb_text(m.initial_mailbox_state(true)), c.state) << c.enter_pin << " " << c.pin << " " << c.inbound;
        m.call = 0;
    }
}

TEST_F(mailbox, diversion_and_escape) {
    set_call_diversion(call, owner, str("deflection"));
    // The diversion is stored on the call as finished header text: the address of the diverting
    // account, then the reason in quotes.
    EXPECT_EQ(cobj("diversion"), "<sip:41@pbx.example>;reason=\"deflection\"");
    set_domain("mailbox_escape", "100");
    EXPECT_EQ(mb_text(mailbox_escape_target(domain, owner)), "100");
    // With no account value the domain's 100 applied above. "-" is a value of its own that means
    // no target, and so it stops the fallback.
    set_owner("mailbox_escape", "-");
    EXPECT_EQ(mb_text(mailbox_escape_target(domain, owner)), "");
    EXPECT_EQ(mb_text(comment_file_name(12)), "recordings/comment12.wav");
}

TEST_F(mailbox, call_back_numbers) {
    mailbox_cobj m(call, 0);
    EXPECT_TRUE(m.mailbox_callback_allowed(str("123")));
    EXPECT_TRUE(m.mailbox_callback_allowed(str("49301234567"))) << "from inside the system";
    // The trunk is set while the handle is already in use, and the next question takes it into
    // account. From outside, the short number 123 is still allowed and the long one is not.
    memory_table(table_id::legs).set(primary, str("trunk"), str("3"), db_write::none);
    EXPECT_TRUE(m.mailbox_callback_allowed(str("123")));
    EXPECT_FALSE(m.mailbox_callback_allowed(str("49301234567")));
    m.call = 0;
}

// How many times the needle occurs in the text.
int text_count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    // The search goes on one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The owner picks a greeting: valid keys 1 to 5 with a non-empty file are
// offered, the rest dropped from the setting and their files deleted.
TEST_F(mailbox, the_greeting_list_offers_recorded_keys_and_drops_the_rest) {
    mkdir("recordings", 0755);
    const std::string base = "recordings/personal" + std::to_string(owner);
    write_file(str("audio"), str((base + "-1.wav").c_str()));
    // An empty file counts as no recording, so key 3 is dropped although its file exists.
    write_file(str(""), str((base + "-3.wav").c_str()));
    // This file has content, but 7 lies outside the keys 1 to 5, so it is dropped as well.
    write_file(str("audio"), str((base + "-7.wav").c_str()));
    set_owner("personal_greetings", "7 3 1 x");
    poster_capture::drain();
    // Besides the recorded key 1, the list offers 0 for the greeting with the box name and 9 for
    // the general one. These two need no personal recording.
    EXPECT_EQ(prompts("greet_list"), "$a/aa_for.wav " + base +
                                         "-1.wav $a/bi_press_1.wav space10 "
                                         "$a/aa_for.wav $a/mb_this_is_the_mailbox_of.wav $a/bi_4.wav $a/bi_1.wav "
                                         "$a/bi_press_0.wav space10 "
                                         "$a/aa_for.wav $a/mb_you_have_reached.wav $a/bi_press_9.wav space50");
    // Building the prompts also rewrites the setting: "7 3 1 x" shrinks to "1", so the next visit
    // finds only keys that can be played.
    EXPECT_EQ(mb_text(get_account_setting(owner, str("personal_greetings"))), "1");
    std::vector<std::string> deleted;
    for (const posted_command& c : posted_of(srv_command::soap_delete_file)) deleted.push_back(c.at(msg_tag::name));
    // The files are removed by posted commands, expected as 3 and then 7 although the setting
    // names 7 first.
    EXPECT_EQ(deleted, (std::vector<std::string>{base + "-3.wav", base + "-7.wav"}))
        << "a key that is no number names no file";
}

// One message played: its number, the envelope when asked for, the flags
// in the fixed order, then its file.
TEST_F(mailbox, playing_a_message_speaks_its_number_envelope_and_flags) {
    // Stored as "private urgent", yet urgent is announced first: the order of the prompts does not
    // follow the order of the flags in the message.
    int32_t id = stored_voicemail("private urgent", false);
    db_table& m = memory_table(table_id::messages);
    m.set(id, str("from"), str("\"Forty\" <sip:40@pbx.example>"), db_write::none);
    m.set(id, str("to"), str("<sip:41@pbx.example>"), db_write::none);
    const std::string file = mb_text(m.get(id, str("filename")));
    const std::string flags = "$a/mb_marked_urgent.wav $a/mb_marked_private.wav ";
    // The first entry is the one played, and the number spoken is the 2 after the colon, not the
    // message id. The entry 9:3 waits behind it and adds nothing to the prompts.
    memory_table(table_id::cobjs).set(call, str("i1"), str("%d:2 9:3", format_arg_int(id)), db_write::none);
    // The spoken date depends on the current time as well as on the message, so the expected text
    // is built with the same functions instead of being written out.
    const std::string received = mb_text(say_date_time(static_cast<int64_t>(parse_seconds_ms(m.get(id, str("start")))),
                                                       static_cast<int64_t>(now_ms()), str("en"), str()));
    const std::string from = mb_text(say_phone_number(call, domain, str("40")));
    const std::string to = mb_text(say_phone_number(call, domain, str("41")));
    EXPECT_EQ(prompts("read_short"), "$a/mb_number.wav $a/bi_2.wav space5 " + flags + file);
    // Asking for the envelope leaves out the message number; the flags and the file follow as in
    // normal playback.
    EXPECT_EQ(prompts("read_env"), "$a/bi_received.wav " + received + " space5 $a/bi_from.wav space5 " + from +
                                       " space5 space5 $a/bi_to.wav space5 " + to + " space5 " + flags + file);
    // With this setting normal playback includes the envelope too, placed between the number and
    // the flags.
    set_owner("mb_play_env", "true");
    // The owner listens at the own extension: no "to" part.
    memory_table(table_id::legs).set(primary, str("ext"), str(owner, 0), db_write::none);
    EXPECT_EQ(prompts("read_short"), "$a/mb_number.wav $a/bi_2.wav space5 $a/bi_received.wav " + received +
                                         " space5 $a/bi_from.wav " + from + " space5 " + flags + file);
    // Id 0 names no message, so there is nothing to announce and the list is empty.
    memory_table(table_id::cobjs).set(call, str("i1"), str("0:1"), db_write::none);
    EXPECT_EQ(prompts("read_short"), "");
}

// During playback at a set speed the files go one at a time, so that the
// speed can change between them; otherwise the list goes whole, answering.
TEST_F(mailbox, playback_at_a_speed_hands_over_one_file_at_a_time) {
    poster_capture::drain();
    {
        mailbox_cobj m(call, 0);
        m.state = str("read_short");
        m.speed = str("1");
        // The blank at the end is deliberate: after the first file is taken the rest must be
        // exactly "b.wav", with no empty entry behind it.
        m.pending = str("a.wav b.wav ");
        EXPECT_TRUE(m.play_prompts());
        EXPECT_EQ(mb_text(m.pending), "b.wav");
        // Keeps the speed "1" out of the row. Written back, it would be read by the next handle,
        // which is meant to run without a speed.
        m.call = 0;
    }
    std::vector<posted_command> files = posted_of(srv_command::soap_set_playfile);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].at(msg_tag::play_list), "a.wav");
    EXPECT_EQ(files[0].at(msg_tag::speed), "1");
    {
        mailbox_cobj m(call, 0);
        m.state = str("read_short");
        m.pending = str("a.wav b.wav");
        EXPECT_TRUE(m.play_prompts());
        // The whole list has been handed over at once, so nothing is pending. The second call then
        // returns false and posts nothing, which the count of one list below confirms.
        EXPECT_EQ(mb_text(m.pending), "");
        EXPECT_FALSE(m.play_prompts()) << "nothing left";
        m.call = 0;
    }
    std::vector<posted_command> lists = posted_of(srv_command::soap_dialog_state_set);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].at(msg_tag::play_list), "a.wav b.wav");
    // Without a speed the prompts travel with the dialog state, and code 200 answers the call in
    // the same command.
    EXPECT_EQ(lists[0].at(msg_tag::state_code), "200");
}

// A call to one of the owner's fax numbers: the box answers with fax tones
// and switches to T.38 after the delay of t38_switch (account, else
// domain, else the system's "2"); once switched, a "fax" message with a
// PDF receives it.
TEST_F(mailbox, a_fax_number_answers_with_fax_tones_and_switches_to_t38) {
    struct row {
        const char* account;
        const char* domain;
        // The setting picks a delay and is not a time itself: "1" gives 5000 ms, the system's "2"
        // 13500 and "3" 22000. An account value of "0" turns the switch off even though the domain
        // has "1".
        int64_t delay_ms;  // 0: never
    } cases[] = {
        {"3", "1", 22000},
        {"", "1", 5000},
        {"", "", 13500},
        {"0", "1", 0},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(std::string(c.account) + "/" + c.domain);
        set_owner("t38_switch", c.account);
        set_domain("t38_switch", c.domain);
        clear_call_object_callbacks();
        // The previous row may have ended in "fax", so the state is emptied to let the box start
        // afresh.
        memory_table(table_id::cobjs).set(call, str("is"), str(""), db_write::none);
        poster_capture::drain();
        {
            mailbox_cobj m(call, 0);
            m.start_fax_mailbox();
        }
        EXPECT_EQ(cobj("is"), "annfax");
        std::vector<posted_command> lists = posted_of(srv_command::soap_dialog_state_set);
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_NE(lists[0].at(msg_tag::play_list).find("bi_ced.wav"), std::string::npos);
        // A fax machine gets the tone but no beep, which belongs to the spoken greeting.
        EXPECT_EQ(lists[0].at(msg_tag::play_list).find("mb_beep"), std::string::npos);
        if (c.delay_ms == 0) {
            EXPECT_FALSE(has_call_object_callback(call, str("force_t38")));
            continue;
        }
        // The switch happens at the delay and not earlier: the timer is still armed one
        // millisecond before, and when it fires the state goes from annfax to fax.
        EXPECT_TRUE(armed_after("force_t38", c.delay_ms - 1));
        EXPECT_FALSE(armed_after("force_t38", 1));
        EXPECT_EQ(cobj("is"), "fax");
        std::vector<posted_command> t38 = posted_of(srv_command::ssoap_start_t38);
        ASSERT_EQ(t38.size(), 1u);
        db_table& messages = memory_table(table_id::messages);
        id_set faxes = messages.select(str("type"), str("fax"));
        ASSERT_EQ(faxes.size(), 1u);
        const int32_t fax = *faxes.begin();
        EXPECT_EQ(mb_text(messages.get(fax, str("filename"))), "recordings/msg" + std::to_string(fax) + ".pdf");
        // The command must name the very file the message row names, or the received pages would
        // not be found through the message.
        EXPECT_EQ(t38[0].at(msg_tag::path), "recordings/msg" + std::to_string(fax) + ".pdf");
        EXPECT_EQ(t38[0].at(msg_tag::answer_tone), "ced");
        EXPECT_FALSE(has_call_object_callback(call, str("inactive"))) << "reception ends the inactivity timer";
        // The search by type expects exactly one fax, so this one has to go before the next row.
        messages.delete_row(fax);
    }
}

// A transfer that put a new caller into the box replays a deposit state's
// prompts after a short pause; other states play nothing again.
TEST_F(mailbox, a_transferred_caller_hears_the_greeting_again) {
    struct row {
        const char* state;
        std::string replayed;  // empty: nothing posted
    } cases[] = {
        {"announcement", "space2 $a/mb_this_is_the_mailbox_of.wav $a/bi_4.wav $a/bi_1.wav "
                         "$a/mb_leave_msg_after_tone.wav $m/mb_beep.wav"},
        {"full", "space2 $a/mb_full.wav"},
        {"record", ""},
        {"menu", ""},
    };
    auto restart = call_application_to_install(call_application::mailbox).restart_greeting;
    // Asserted, not just expected, as the function is called below and a null one would end the
    // test run.
    ASSERT_NE(restart, nullptr);
    for (const row& c : cases) {
        memory_table(table_id::cobjs).set(call, str("is"), str(c.state), db_write::none);
        poster_capture::drain();
        // Only the call is passed, so which prompts are replayed depends on the state just written
        // to its row.
        restart(call);
        std::vector<posted_command> lists = posted_of(srv_command::soap_dialog_state_set);
        if (c.replayed.empty()) {
            EXPECT_TRUE(lists.empty()) << c.state;
            continue;
        }
        ASSERT_EQ(lists.size(), 1u) << c.state;
        // Prompt names reach the call port resolved to their folders.
        const std::string list = lists[0].at(msg_tag::play_list);
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // test for the prefix.
        EXPECT_EQ(list.rfind("space2 ", 0), 0u) << list;
        // The folders differ from the short names, so the texts cannot be compared directly. Equal
        // numbers of blanks mean equally many entries: "space2 $a/mb_full.wav" has one blank and
        // two entries.
        EXPECT_EQ(text_count_of(list, " "), text_count_of(c.replayed, " ")) << list;
        // From the last slash on, for example "/mb_full.wav". This part stays the same when the
        // folder in front of it is resolved, so the end of the list can be compared with it.
        const std::string last = c.replayed.substr(c.replayed.rfind('/'));
        EXPECT_EQ(list.substr(list.size() - last.size()), last) << list;
    }
}

}  // namespace
