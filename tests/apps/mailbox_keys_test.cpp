// The mailbox keypad: the state a key sequence leads to from each state
// (one case table), the wrong-PIN cap, the caller's choices after
// recording, playback speeds, the PIN change, and forwarding by copy and
// move.
#include "apps/mailbox/mailbox_keys.h"

#include "mailbox_fixture.h"

#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "apps/mailbox/message_flags.h"
#include "apps/mailbox/message_forwarding.h"

namespace {

// The call's cobjs row holds everything that must last from one key to the next: "is" the state,
// "i2" the digits typed so far, "i6" the wrong PINs. The helpers write that row and the tests read
// it back, so no handle has to outlive a key.
struct mailbox_keys : mailbox {
    // One key event per character, each through a fresh handle as the
    // call-event dispatcher builds it.
    void press(const char* keys) {
        // The handle goes out of scope after each character and writes its changes to the row
        // then. The next key therefore starts from what the previous one left, and a value kept
        // only in the handle would show up here as lost.
        for (const char* k = keys; *k; ++k) {
            mailbox_cobj m(call, primary);
            m.on_dtmf(str(*k, 1));
        }
    }
    // Puts the call into a state by writing the row directly, without enter_state, so nothing that
    // entering does has happened. "i6" is emptied too, or wrong PINs of an earlier case would
    // count towards the cap. Other columns, such as "i1", "i4" and "i5", keep their values and
    // must be set by the test that needs them.
    void start_in(const char* state, const char* buffer) {
        db_table& cobjs = memory_table(table_id::cobjs);
        cobjs.set(call, str("is"), str(state), db_write::none);
        cobjs.set(call, str("i2"), str(buffer), db_write::none);
        cobjs.set(call, str("i6"), str(), db_write::none);
    }
    // The returned account id is what a message row holds in "user" once the message belongs to
    // this extension.
    int32_t another_extension(const char* name) { return extension(name); }
};

// Keys of the caller's states, the PIN login and the owner's menus.
TEST_F(mailbox_keys, a_key_sequence_leads_from_a_state_to_the_next) {
    struct row {
        const char* why;
        const char* state;
        const char* buffer;  // "i2" before
        // Becomes the owner's mb_pin. Its length decides when an entry is judged: with "1234" the
        // fourth digit does it, without waiting for #.
        const char* pin;
        const char* pinstar;
        // Pressed one after another. With PIN 1234, "11111234" first gives the full-length wrong
        // entry 1111 and wrong_pin; the fifth 1 opens wait_pin with "1", and 234 completes the
        // PIN, so the row ends in menu.
        const char* keys;
        const char* end;
        // The buffer is compared as well as the state, because several rows end in the state they
        // started in and differ only by whether the digit was kept.
        const char* end_buffer;
    } cases[] = {
        {"the first digit during the greeting stops it and is kept", "announcement", "", "1234", "", "1", "wait_pin",
         "1"},
        {"the PIN typed during the greeting logs in at its last digit", "announcement", "", "1234", "", "1234",
         "menu", ""},
        {"with mb_pinstar digits during the greeting do nothing", "announcement", "", "1234", "true", "1234",
         "announcement", ""},
        {"with mb_pinstar only * and the digits log in", "announcement", "", "1234", "true", "*1234", "menu", ""},
        {"a one-character PIN never starts from digits of the greeting", "announcement", "", "5", "", "5",
         "announcement", ""},
        {"a one-character PIN works after *", "announcement", "", "5", "", "*5", "menu", ""},
        {"without PIN even # with an empty entry is wrong", "ask_pin", "", "", "", "#", "wrong_pin", ""},
        {"without PIN digits wait for # or the timer", "ask_pin", "", "", "", "1234", "ask_pin", "1234"},
        {"0 without escape target is the first PIN digit", "announcement", "", "1234", "", "0", "wait_pin", "0"},
        {"# during anorec starts a login, no beep", "anorec", "", "1234", "", "#", "wait_pin", ""},
        {"# during the greeting only plays the beep", "announcement", "", "1234", "", "#", "announcement", ""},
        {"9 with escape9 but no cell code behaves as a digit", "announcement", "", "1234", "", "9", "wait_pin", "9"},
        {"F during announcement3 enters fax", "announcement3", "", "1234", "", "F", "fax", ""},
        {"a lower-case f is the fax tone too", "announcement", "", "", "", "f", "fax", ""},
        {"announcement3 ignores the keypad", "announcement3", "", "1234", "", "1*#0", "announcement3", ""},
        {"a full box: a digit starts the PIN entry", "full", "", "1234", "", "5", "ask_pin", "5"},
        {"a wrong PIN, then the right one", "ask_pin", "", "1234", "", "11111234", "menu", ""},
        {"* clears the entry", "ask_pin", "", "1234", "", "12*1234", "menu", ""},
        {"# judges a short entry", "ask_pin", "", "1234", "", "12#", "wrong_pin", ""},
        {"wrong_pin: a digit starts the next entry", "wrong_pin", "", "1234", "", "7", "wait_pin", "7"},
        {"wrong_pin: another key starts an empty one", "wrong_pin", "3", "1234", "", "*", "wait_pin", ""},
        {"menu 1 reads the messages", "menu", "", "", "", "1", "read_messages", ""},
        {"menu * starts a star code", "menu", "", "", "", "*", "starcode", "*"},
        {"a star code collects digits", "starcode", "*", "", "", "12", "starcode", "*12"},
        {"a * that makes no recording code returns to the menu", "starcode", "*1", "", "", "*", "menu", "*1"},
        {"menu 2 then a new PIN reaches the check", "menu", "", "", "", "21234", "pin_verify", "1234"},
        {"* in the PIN entry starts again", "pin_greet", "", "", "", "12*", "pin_greet", "12"},
        {"* in the PIN check keeps the old PIN", "pin_verify", "9876", "", "", "*", "menu", ""},
        {"the greeting list: a key without greeting does nothing", "greet_list", "", "", "", "3", "greet_list", ""},
        {"the greeting list: 0 without recorded name does nothing", "greet_list", "", "", "", "0", "greet_list", ""},
        {"the greeting list: * returns", "greet_list", "", "", "", "*", "menu", ""},
        {"name_greet 1 records the name", "name_greet", "", "", "", "1", "name_prerec", ""},
        {"before a recording keys are ignored", "rec1", "", "", "", "123#*", "rec1", ""},
        {"# ends the name recording", "name_rec", "", "", "", "#", "name_postrec", ""},
        {"* ends the greeting recording", "greet_rec", "", "", "", "*", "greet_postrec", ""},
        {"the name is heard again", "name_postrec", "", "", "", "1", "name_play", ""},
        {"# stops hearing it", "name_play", "", "", "", "#", "name_postrec", ""},
        {"using a name that was not recorded does nothing", "name_postrec", "", "", "", "2", "name_postrec", ""},
        {"the greeting is recorded again", "greet_postrec", "", "", "", "3", "greet_prerec", ""},
        {"a destination completes without #", "move_mailbox", "", "", "", "41", "move_confirm", "41"},
        {"an unknown destination is refused", "move_mailbox", "", "", "", "9#", "move_mailbox", ""},
        {"* with an empty destination goes back", "move_mailbox", "", "", "", "*", "next_message", ""},
        {"# before the comment starts it", "move_rec1", "", "", "", "#", "move_rec2", ""},
        {"a state without keys ignores them", "thanks", "", "", "", "1#*", "thanks", ""},
    };
    set_domain("code_callcell", "");  // key 9 would leave the box
    for (const row& c : cases) {
        // Each setting is written for every row, empty values included. Otherwise the PIN or the
        // "true" of mb_pinstar from one row would still hold in the next.
        set_owner("mb_pin", c.pin);
        // On for every row, so in the row for key 9 it is the empty code_callcell alone that turns
        // 9 into a plain digit.
        set_owner("mailbox_escape9", "true");
        ctrl_write_registry(setting_mb_pinstar, str(c.pinstar), false);
        start_in(c.state, c.buffer);
        press(c.keys);
        EXPECT_EQ(cobj("is"), c.end) << c.why;
        EXPECT_EQ(cobj("i2"), c.end_buffer) << c.why;
    }
}

TEST_F(mailbox_keys, a_key_text_of_other_length_is_logged_and_dropped) {
    log_capture log(log_category::app, 9);
    start_in("announcement", "");
    mailbox_cobj m(call, primary);
    m.on_dtmf(str("12"));
    // Read from the handle itself, which is still alive here and has not yet written to the row.
    EXPECT_EQ(mb_text(m.state), "announcement");
    EXPECT_NE(log.text().find("Received unknown DTMF 12"), std::string::npos);
}

// The cap of wrong PINs per call: the domain's value, else 10.
TEST_F(mailbox_keys, the_wrong_pin_after_the_cap_hangs_up) {
    struct row {
        const char* fail_count;
        // Wrong entries that still lead to wrong_pin. An empty value and "0" both mean 10, so "0"
        // neither forbids the first try nor lifts the cap.
        int tolerated;
    } cases[] = {{"3", 3}, {"", 10}, {"0", 10}};
    set_owner("mb_pin", "1234");
    for (const row& c : cases) {
        set_domain("mb_fail_count", c.fail_count);
        start_in("ask_pin", "");
        // A new capture for each row, so that the "failed" line of the previous row cannot satisfy
        // or break the checks of this one.
        log_capture log(log_category::app, 9);
        // With a cap of 3, the entries 0000 leave "i6" at 1, 2 and 3, and the fourth hangs up.
        // Only the first round starts in ask_pin; later ones start in wrong_pin, where the first 0
        // already belongs to the new entry.
        for (int i = 0; i < c.tolerated; ++i) {
            press("0000");
            ASSERT_EQ(cobj("is"), "wrong_pin") << c.fail_count << " attempt " << i + 1;
            ASSERT_EQ(cobj("i6"), std::to_string(i + 1));
        }
        EXPECT_EQ(log.text().find("failed"), std::string::npos);
        press("0000");
        EXPECT_EQ(cobj("i6"), "0") << "reset after the hang-up";
        // The line gives the cap, not the number of entries made: with "3" it is the fourth wrong
        // PIN that logs "failed 3 times".
        std::string line = "User " + mb_text(account_address(owner)) + " failed " + std::to_string(c.tolerated) +
                           " times trying to access the mailbox. Hangup cobj " + std::to_string(call);
        EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
    }
}

// After recording: 3 flags urgent and 9 delivers; 2 deletes and records again.
TEST_F(mailbox_keys, the_caller_chooses_after_recording) {
    mkdir("recordings", 0755);
    int32_t id = new_message_file(call, owner, str("com"), str("wav"));
    // "i4" names the message that the keys after recording act on, so it must hold the new id
    // before the first key.
    memory_table(table_id::cobjs).set(call, str("i4"), str(id, 0), db_write::none);
    start_in("after_recording", "");
    // Key 3 only sets the flag and leaves the caller where 9 is still accepted; 9 then delivers
    // the same message, which keeps its row.
    press("39");
    EXPECT_EQ(cobj("is"), "thanks");
    EXPECT_EQ(cobj("sc"), "200");
    EXPECT_TRUE(message_has_flag(id, str("urgent")));
    EXPECT_TRUE(memory_table(table_id::messages).exists(id));

    // The first message has been delivered, so deleting needs another one, again named in "i4".
    int32_t again = new_message_file(call, owner, str("com"), str("wav"));
    memory_table(table_id::cobjs).set(call, str("i4"), str(again, 0), db_write::none);
    start_in("after_recording", "");
    press("2");
    EXPECT_EQ(cobj("is"), "announcement3");
    EXPECT_FALSE(memory_table(table_id::messages).exists(again));
}

// Keys 1 to 3 during playback: reverse, pause/resume, fast forward.
TEST_F(mailbox_keys, playback_speeds_follow_the_keys) {
    struct row {
        const char* keys;
        // Each press of the same direction goes one step further, and 2 returns to 1 from any
        // speed but 1, where it pauses with 0. Changing direction does not count back: in "13" the
        // speed goes from -1 straight to 2, the first step forward.
        std::vector<std::string> speeds;
    } cases[] = {
        {"1112", {"-1", "-2", "-3", "1"}},
        {"22", {"0", "1"}},
        {"3332", {"2", "3", "4", "1"}},
        {"13", {"-1", "2"}},
    };
    for (const row& c : cases) {
        // start_in leaves "i5" alone, so the normal speed is set here. The row "13" ends at 2, and
        // a row added after it would otherwise begin there.
        memory_table(table_id::cobjs).set(call, str("i5"), str("1"), db_write::none);
        start_in("read_short", "");
        // Drops what was posted before, so that posted_of below sees the commands of this row's
        // keys alone.
        poster_capture::drain();
        press(c.keys);
        std::vector<std::string> posted;
        for (const posted_command& p : posted_of(srv_command::soap_set_playback_speed))
            posted.push_back(p.at(msg_tag::speed));
        EXPECT_EQ(posted, c.speeds) << c.keys;
        // The speed last posted is also the one stored. The next key reads it through a fresh
        // handle and steps on from it.
        EXPECT_EQ(cobj("i5"), c.speeds.back());
    }
    start_in("next_message", "");
    poster_capture::drain();
    press("123");
    EXPECT_TRUE(posted_of(srv_command::soap_set_playback_speed).empty()) << "only while a message plays";
}

TEST_F(mailbox_keys, a_new_pin_has_the_domains_length_and_is_logged) {
    set_domain("mb_pinsize", "6");
    start_in("pin_greet", "");
    // Five of six digits: the first leaves pin_greet, and the entry then waits in pin_enter until
    // the length of mb_pinsize is reached.
    press("12345");
    EXPECT_EQ(cobj("is"), "pin_enter");
    press("6");
    EXPECT_EQ(cobj("is"), "pin_verify");
    // In pin_verify 1 accepts the new PIN and only then does this test look for it in the account;
    // * at this point would keep the old one.
    press("1");
    EXPECT_EQ(cobj("is"), "menu");
    EXPECT_EQ(mb_text(get_account_setting(owner, str("mb_pin"))), "123456");
}

// Delete marks the message and takes it out of the list; save lifts the mark.
TEST_F(mailbox_keys, delete_and_save_the_current_message) {
    mkdir("recordings", 0755);
    int32_t first = stored_voicemail("", false);
    int32_t second = stored_voicemail("deleted", false);
    // The list in "i1" holds entries of message id and spoken number, "id:number". Its first entry
    // is the current message that 7 and 9 act on.
    memory_table(table_id::cobjs).set(call, str("i1"), str("%d:1", format_arg_int(first)), db_write::none);
    start_in("next_message", "");
    press("7");
    EXPECT_EQ(cobj("is"), "message_deleted");
    // The only entry is gone from the list, while the message row still exists and carries the
    // flag.
    EXPECT_EQ(cobj("i1"), "");
    EXPECT_TRUE(message_has_flag(first, str("deleted")));
    // The list is empty after the delete, so the second message, stored with the flag already set,
    // has to be made current by hand.
    memory_table(table_id::cobjs).set(call, str("i1"), str("%d:1", format_arg_int(second)), db_write::none);
    start_in("read_short", "");
    press("9");
    EXPECT_FALSE(message_has_flag(second, str("deleted")));
    EXPECT_EQ(cobj("is"), "menu") << "the list is done";
}

// A copy is a row with its own file; a hunt group naming an extension in
// two stages gets one copy for it; members that are no extensions are
// skipped.
TEST_F(mailbox_keys, copies_go_once_to_each_extension) {
    mkdir("recordings", 0755);
    int32_t source = stored_voicemail("urgent", false);
    int32_t member = another_extension("42");
    int32_t hunt = create_user(domain, 0, {str("60")}, str("hunts"), true, false).to_int();
    int32_t hunt_row = memory_table(table_id::hunts).new_row(false);
    // The account's "id" column points to its row in hunts, and the members are read from there.
    // Without this link the group would have none.
    memory_table(table_id::users).set(hunt, str("id"), str(hunt_row, 0), db_write::none);
    // 99 is no account and is skipped. 42 stands here and again in the third stage, yet must
    // receive a single copy.
    memory_table(table_id::hunts).set(hunt_row, str("st1_ext"), str("42 99"), db_write::none);
    memory_table(table_id::hunts).set(hunt_row, str("st3_ext"), str("42"), db_write::none);
    db_table& m = memory_table(table_id::messages);
    ASSERT_TRUE(copy_message_to_account(hunt, owner, source, str("60")));
    // The source belongs to the owner, so a search by the member's id finds copies only.
    id_set copies = m.select(str("user"), str(member, 0));
    ASSERT_EQ(copies.size(), 1u);
    int32_t copy = *copies.begin();
    // The file name is built from the copy's own id, not from the source's, so neither message
    // depends on the other's file.
    EXPECT_EQ(mb_text(m.get(copy, str("filename"))), "recordings/msg" + std::to_string(copy) + ".wav");
    EXPECT_EQ(mb_text(read_file(m.get(copy, str("filename")), true)), "audio");
    EXPECT_EQ(mb_text(m.get(copy, str("type"))), "vmail");
    EXPECT_EQ(mb_text(m.get(copy, str("urgent"))), "urgent");
    EXPECT_EQ(mb_text(m.get(copy, str("callid"))), "");
    EXPECT_EQ(mb_text(m.get(copy, str("mp3"))), "");

    // Both stages have to be emptied, since the 42 left in either of them would still be a member
    // and the copy would succeed.
    memory_table(table_id::hunts).set(hunt_row, str("st1_ext"), str(), db_write::none);
    memory_table(table_id::hunts).set(hunt_row, str("st3_ext"), str(), db_write::none);
    EXPECT_FALSE(copy_message_to_account(hunt, owner, source, str("60"))) << "a group without members";
}

// Composing: the recording ends with #, and moving it makes it voicemail
// of the destination.
TEST_F(mailbox_keys, a_composed_message_moved_becomes_voicemail_of_the_target) {
    mkdir("recordings", 0755);
    int32_t target = another_extension("42");
    int32_t composed = new_message_file(call, owner, str("msg"), str("wav"));
    memory_table(table_id::cobjs).set(call, str("i4"), str(composed, 0), db_write::none);
    start_in("rec2", "");
    press("#");
    EXPECT_EQ(cobj("is"), "move_mb2");
    // Ending the recording makes the composed message entry 1 of the list, so forwarding finds it
    // just as it finds a message the owner has listened to.
    EXPECT_EQ(cobj("i1"), std::to_string(composed) + ":1");
    // The 42 in the middle is the destination extension. One press call carries the whole
    // dialogue, since each key picks up the state the last one stored.
    press("142#");
    db_table& m = memory_table(table_id::messages);
    EXPECT_EQ(cobj("is"), "mm1") << "the move prompt plays";
    EXPECT_EQ(cobj("i1"), "");
    // The checks use the id from before the move: the row itself changes type and "user", and no
    // second row takes its place.
    EXPECT_EQ(mb_text(m.get(composed, str("type"))), "vmail");
    EXPECT_EQ(m.get(composed, str("user")).to_int(), target);
    EXPECT_EQ(mb_text(m.get(composed, str("new"))), "true");
}

}  // namespace
