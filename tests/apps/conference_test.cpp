// Conference rooms driven through the handle: PIN entry, the language
// menu, prompts with the member count, the play queue, the entry limit and
// timer, the room settings with schedule overrides and music on hold, the
// join with its recording and moderator rules, leaving, the key menu and
// the name recording.  What reaches the call ports is read from the server
// half's command queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "apps/conference/conference_cobj.h"
#include "attendant_fixture.h"
#include "calls/recording_list.h"
#include "core/setting_list.h"
#include "db/disk_table.h"
#include "notice_fakes.h"

namespace {

// Command numbers and item tags of the call ports' queue.
constexpr int dialog_state_command = 65, call_mute_command = 4, conf_mute_command = 9, moh_command = 69,
              announcement_command = 8, conf_recording_command = 86, recording_command = 75;

struct conference_room : attendant {
    int32_t room = 0;
    int32_t row = 0;

    void SetUp() override {
        attendant::SetUp();
        set_call_object_callbacks_clearer(drop_all_call_object_callbacks);
        clear_call_object_callbacks();
        room = create_user(domain, 0, {str("800")}, str("conferences"), true, false).to_int();
        row = memory_table(table_id::conferences).new_row(false);
        memory_table(table_id::users).set(room, str("id"), str(row, 0), db_write::none);
        db_table& cobjs = memory_table(table_id::cobjs);
        cobjs.set(call, str("type"), str("conference"), db_write::none);
        cobjs.set(call, str("iu"), str(room, 0), db_write::none);
        poster_capture::drain();
    }
    void TearDown() override { clear_call_object_callbacks(); }

    void room_set(const char* column, const char* value) {
        memory_table(table_id::conferences).set(row, str(column), str(value), db_write::none);
    }
    // Another call of the room with its own leg on the port.
    int32_t member(const char* port) {
        db_table& cobjs = memory_table(table_id::cobjs);
        int32_t c = cobjs.new_row(false);
        cobjs.set(c, str("domain"), str(domain, 0), db_write::none);
        cobjs.set(c, str("type"), str("conference"), db_write::none);
        cobjs.set(c, str("iu"), str(room, 0), db_write::none);
        cobjs.set(c, str("from"), str("<sip:%s@pbx.example>", format_arg_cstr(port)), db_write::none);
        db_table& legs = memory_table(table_id::legs);
        int32_t l = legs.new_row(false);
        legs.set(l, str("id"), str(port), db_write::silent);
        legs.set(l, str("ref"), str(c, 0), db_write::none);
        cobjs.set(c, str("leg"), str(l, 0), db_write::none);
        return c;
    }
    // A call that dialled the room and typed the keys one by one.
    void dial(int32_t c, const std::string& keys) {
        conference_cobj(c, 0).start();
        for (char k : keys) conference_cobj(c, 0).on_dtmf(str(std::string(1, k).c_str()));
    }
    // Plays the queued prompts to their end, one end report at a time,
    // until the call reaches the state.
    void prompts_end(int32_t c, const char* until = "conference") {
        for (int n = 0; n < 20 && cell(c, "is") != until; ++n) conference_cobj(c, 0).on_eof();
    }
    std::string cell(int32_t c, const char* column) {
        return att_text(memory_table(table_id::cobjs).get(c, str(column)));
    }
    static std::vector<posted_command> of(const std::vector<posted_command>& all, int command) {
        std::vector<posted_command> out;
        for (const posted_command& p : all)
            if (p.command == command) out.push_back(p);
        return out;
    }
    static bool hung_up(const std::vector<posted_command>& all, const char* port) {
        for (const posted_command& p : states_of(all, port))
            if (p.at(136) == "486") return true;
        return false;
    }
};

// PIN entry with "terminate_dtmf" false and true: the keys typed after the
// greeting, the state reached and the role.
TEST_F(conference_room, pin_entry) {
    struct pin_case {
        const char* terminate;
        const char* pin;
        const char* upin;
        const char* keys;
        const char* state;
        const char* role;
    } cases[] = {
        {"false", "1234", "99", "99", "entconf", "participant"},
        {"false", "1234", "99", "1234", "entconf", "chair"},
        {"false", "1234", "99", "5#", "wrongpin", ""},
        {"false", "1234", "99", "*9*9", "entconf", "participant"},
        {"false", "1234", "", "#", "entconf", "participant"},
        {"false", "", "77", "#", "entconf", "chair"},
        {"true", "1234", "", "1235", "wrongpin", ""},
        {"true", "1234", "", "123", "enterpin", ""},
        {"true", "1234", "", "1234", "entconf", "chair"},
    };
    for (const pin_case& t : cases) {
        SCOPED_TRACE(std::string(t.terminate) + " " + t.keys);
        ctrl_write_registry(setting_terminate_dtmf, str(t.terminate), false);
        room_set("pin", t.pin);
        room_set("upin", t.upin);
        int32_t c = member("61");
        conference_cobj(c, 0).start();
        EXPECT_EQ(cell(c, "is"), "welcome");
        prompts_end(c);
        EXPECT_EQ(cell(c, "is"), "enterpin");
        for (char k : std::string(t.keys)) conference_cobj(c, 0).on_dtmf(str(std::string(1, k).c_str()));
        EXPECT_EQ(cell(c, "is"), t.state);
        EXPECT_EQ(cell(c, "i3"), t.role);
        if (*t.role) {
            EXPECT_EQ(cell(c, "i4"), "-" + std::to_string(room));
        }
        memory_table(table_id::cobjs).delete_row(c);
    }
}

// A key during the wrong-PIN prompt is the first digit of the next try,
// and the enter-PIN prompt plays; the first key during the greeting stops
// it without a further prompt.
TEST_F(conference_room, keys_during_prompts) {
    room_set("pin", "1234");
    int32_t c = member("61");
    conference_cobj(c, 0).start();
    poster_capture::drain();
    conference_cobj(c, 0).on_dtmf(str("5"));
    std::vector<posted_command> stopped = states_of(poster_capture::drain(), "61");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].at(99), "") << "no file: the prompt stops";
    conference_cobj(c, 0).on_dtmf(str("#"));
    EXPECT_EQ(cell(c, "is"), "wrongpin");
    conference_cobj(c, 0).on_dtmf(str("1"));
    EXPECT_EQ(cell(c, "is"), "enterpin");
    EXPECT_EQ(cell(c, "i1"), "1");
    for (const char* k : {"2", "3", "4"}) conference_cobj(c, 0).on_dtmf(str(k));
    EXPECT_EQ(cell(c, "is"), "entconf");
}

// The "entconf" list by the number of calls already in the mixer, with
// the recording notice when the room records.
TEST_F(conference_room, entry_prompt_names_the_members) {
    room_set("record", "true");
    struct count_case {
        int members;
        const char* expected;
    } cases[] = {
        {0, "$a/co_right_pin.wav $a/co_only_one.wav $a/co_record.wav"},
        {1, "$a/co_right_pin.wav $a/co_there_is.wav $a/co_record.wav"},
        {2, "$a/co_right_pin.wav $a/co_there_are.wav $a/bi_2.wav $a/co_more_participants.wav $a/co_record.wav"},
    };
    for (const count_case& t : cases) {
        SCOPED_TRACE(t.members);
        std::vector<int32_t> others;
        for (int n = 0; n < t.members; ++n) {
            int32_t o = member(("7" + std::to_string(n)).c_str());
            memory_table(table_id::cobjs).set(o, str("is"), str("conference"), db_write::none);
            memory_table(table_id::cobjs).set(o, str("i4"), str("-%d", format_arg_int(room)), db_write::none);
            others.push_back(o);
        }
        int32_t c = member("61");
        memory_table(table_id::cobjs).set(c, str("is"), str("entconf"), db_write::none);
        memory_table(table_id::cobjs).set(c, str("i4"), str("-%d", format_arg_int(room)), db_write::none);
        conference_cobj handle(c, 0);
        EXPECT_EQ(att_text(handle.prompt()), t.expected);
        memory_table(table_id::cobjs).delete_row(c);
        for (int32_t o : others) memory_table(table_id::cobjs).delete_row(o);
    }
}

// The languages that the room lists and the system has prompts for, in the
// room's order; "2#" picks the second, "3#" nothing; both go on to the
// greeting.
TEST_F(conference_room, language_menu) {
    ctrl_write_registry(setting_languages_audio, str("en de"), false);
    room_set("conflangs", "de xx en");
    std::vector<str> offered = conference_languages(call);
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0], "de");
    EXPECT_EQ(offered[1], "en");
    conference_cobj(call, 0).start();
    EXPECT_EQ(cobj("is"), "sellang");
    EXPECT_EQ(cobj("if"),
              "audio_de/bi_press_1.wav audio_de/mb_record_menu4b.wav audio_en/bi_for_language.wav "
              "audio_en/bi_press_2.wav audio_en/mb_record_menu4b.wav");
    for (const char* k : {"2", "#"}) conference_cobj(call, 0).on_dtmf(str(k));
    EXPECT_EQ(cobj("lang"), "en");
    EXPECT_EQ(cobj("is"), "welcome");
    int32_t c = member("61");
    dial(c, "3#");
    EXPECT_EQ(cell(c, "lang"), "");
    EXPECT_EQ(cell(c, "is"), "welcome");
}

// The play queue takes one word at a time; blanks around words go.
TEST_F(conference_room, play_queue) {
    memory_table(table_id::cobjs).set(call, str("if"), str("$a/a.wav  $a/b.wav "), db_write::none);
    poster_capture::drain();
    EXPECT_TRUE(conference_cobj(call, 0).play_next());
    EXPECT_EQ(cobj("if"), "$a/b.wav");
    EXPECT_TRUE(conference_cobj(call, 0).play_next());
    EXPECT_EQ(cobj("if"), "");
    EXPECT_FALSE(conference_cobj(call, 0).play_next());
    EXPECT_EQ(states_of(poster_capture::drain(), "7").size(), 2u);
}

// A room of two calls sends the third to "later", which ends with 486
// after its prompt; a limit that is no integer limits nothing.  The entry
// timer ends a caller still entering, not one in the conference.
TEST_F(conference_room, limit_later_and_entry_timer) {
    room_set("limit", "2");
    member("71");
    member("72");
    conference_cobj(call, 0).start();
    EXPECT_EQ(cobj("is"), "later");
    EXPECT_EQ(cobj("if"), "");
    poster_capture::drain();
    conference_cobj(call, 0).on_eof();
    EXPECT_TRUE(hung_up(poster_capture::drain(), "7"));

    room_set("limit", "two");
    int32_t c = member("61");
    conference_cobj(c, 0).start();
    EXPECT_EQ(cell(c, "is"), "welcome");
    EXPECT_TRUE(has_call_object_callback(c, str()));
    poster_capture::drain();
    conference_cobj(c, 0).on_timeout();
    EXPECT_TRUE(hung_up(poster_capture::drain(), "61"));

    room_set("limit", "");
    int32_t d = member("62");
    dial(d, "");
    prompts_end(d);
    ASSERT_EQ(cell(d, "is"), "conference");
    poster_capture::drain();
    conference_cobj(d, 0).on_timeout();
    EXPECT_FALSE(hung_up(poster_capture::drain(), "62"));
}

// The entry timer on the hand clock: 90 s from the start, not re-armed by
// keys, end an unfinished entry with 486 and spare a joined caller.
TEST_F(conference_room, the_entry_timer_ends_unfinished_entries_at_90_seconds) {
    use_hand_clock();
    install_conference_events();
    run_due_timers(http_thread_queue);
    room_set("pin", "1234");
    room_set("intro", "none");
    ctrl_write_registry(setting_terminate_dtmf, str("false"), false);
    struct timer_case {
        const char* keys;  // typed a minute after the start
        const char* state;
        bool hung_up;
    } cases[] = {
        {"", "enterpin", true},
        {"12", "enterpin", true},
        {"5#", "wrongpin", true},
        {"1234", "conference", false},
    };
    for (const timer_case& t : cases) {
        SCOPED_TRACE(t.keys);
        int32_t c = member("61");
        conference_cobj(c, 0).start();
        prompts_end(c, "enterpin");
        advance_clock_s(60);
        for (char k : std::string(t.keys)) conference_cobj(c, 0).on_dtmf(str(std::string(1, k).c_str()));
        EXPECT_EQ(cell(c, "is"), t.state);
        poster_capture::drain();
        advance_clock_ms(29999);
        run_due_timers(http_thread_queue);
        EXPECT_FALSE(hung_up(poster_capture::drain(), "61"));
        advance_clock_ms(1);
        run_due_timers(http_thread_queue);
        EXPECT_EQ(hung_up(poster_capture::drain(), "61"), t.hung_up);
        memory_table(table_id::cobjs).delete_row(c);
    }
}

// What the others hear when a member leaves: the tone and its recorded
// name; the tone alone without a name ("false" counts as none), unless the
// room has no intro.
TEST_F(conference_room, departure_announces_the_name) {
    struct departure_case {
        const char* intro;
        const char* name;
        const char* heard;  // nullptr: no announcement
    } cases[] = {
        {"ask_name", "recordings/conf7.wav", "audio_moh/dongding.wav recordings/conf7.wav"},
        {"none", "recordings/conf7.wav", "audio_moh/dongding.wav recordings/conf7.wav"},
        {"", "", "audio_moh/dongding.wav"},
        {"ask_name", "false", "audio_moh/dongding.wav"},
        {"none", "false", "audio_moh/dongding.wav"},
        {"none", "", nullptr},
    };
    for (const departure_case& t : cases) {
        SCOPED_TRACE(std::string(t.intro) + " " + t.name);
        room_set("intro", t.intro);
        int32_t staying = member("61");
        int32_t leaving = member("62");
        for (int32_t c : {staying, leaving}) {
            conference_cobj(c, 0).join_room(room);
            prompts_end(c, "rec");
            if (cell(c, "is") == "rec") conference_cobj(c, 0).on_dtmf(str("#"));
            prompts_end(c);
            ASSERT_EQ(cell(c, "is"), "conference");
        }
        memory_table(table_id::cobjs).set(leaving, str("i6"), str(t.name), db_write::none);
        poster_capture::drain();
        conference_cobj(leaving, 0).on_hangup();
        std::vector<posted_command> announced = of(poster_capture::drain(), announcement_command);
        if (t.heard == nullptr) {
            EXPECT_TRUE(announced.empty());
        } else {
            ASSERT_EQ(announced.size(), 1u);
            EXPECT_EQ(announced[0].at(85), t.heard);
        }
        for (int32_t c : {staying, leaving}) memory_table(table_id::cobjs).delete_row(c);
    }
}

// Schedule overrides and music on hold.
TEST_F(conference_room, settings_with_schedule_overrides) {
    db_table& schedules = memory_table(table_id::schedules);
    int32_t schedule = schedules.new_row(false);
    schedules.set(schedule, str("id"), str(room, 0), db_write::none);
    struct override_case {
        const char* room_enter;
        const char* schedule_enter;
        const char* room_record;
        const char* schedule_record;
        bool scheduled;
        const char* enter;
        bool records;
    } cases[] = {
        {"mute_all", "", "true", "", true, "mute_all", false},
        {"", "", "true", "", false, "no_mod", true},
        {"mute_all", "unmute_enter", "", "true", true, "unmute_enter", true},
        {"", "unmute_enter", "true", "", false, "no_mod", true},
    };
    for (const override_case& t : cases) {
        room_set("mod_enter", t.room_enter);
        room_set("record", t.room_record);
        schedules.set(schedule, str("mod_enter"), str(t.schedule_enter), db_write::none);
        schedules.set(schedule, str("record"), str(t.schedule_record), db_write::none);
        memory_table(table_id::cobjs)
            .set(call, str("i3"), t.scheduled ? str("participant %d", format_arg_int(schedule)) : str(),
                 db_write::none);
        conference_cobj handle(call, 0);
        EXPECT_EQ(att_text(handle.moderator_enter_action()), t.enter);
        EXPECT_EQ(handle.recording_enabled(), t.records);
        EXPECT_EQ(att_text(handle.moderator_exit_action()), "no_change");
    }

    db_table& mohs = memory_table(table_id::mohs);
    int32_t own = mohs.new_row(false);
    mohs.set(own, str("domain"), str(domain, 0), db_write::none);
    mohs.set(own, str("type"), str("file"), db_write::none);
    mohs.set(own, str("file"), str("moh.wav"), db_write::none);
    int32_t foreign = mohs.new_row(false);
    mohs.set(foreign, str("domain"), str(domain + 1, 0), db_write::none);
    mohs.set(foreign, str("type"), str("file"), db_write::none);
    struct moh_case {
        int32_t entry;
        const char* volume;
        const char* level;
    } moh_cases[] = {{own, "50", "32768"}, {own, "", "65536"}, {foreign, "", nullptr}, {999, "", nullptr}};
    for (const moh_case& t : moh_cases) {
        room_set("moh", std::to_string(t.entry).c_str());
        mohs.set(own, str("volume"), str(t.volume), db_write::none);
        poster_capture::drain();
        conference_cobj handle(call, 0);
        handle.start_moh(handle);
        std::vector<posted_command> music = of(poster_capture::drain(), moh_command);
        if (!t.level) {
            EXPECT_TRUE(music.empty());
            continue;
        }
        ASSERT_EQ(music.size(), 1u);
        EXPECT_EQ(music[0].at(81), t.level);
        EXPECT_EQ(music[0].at(80), "4");
    }
}

// Three callers: the second's arrival starts the recording, the third's
// does not; the last departure writes one "recs" row and the entry of the
// last leg carries the recording's duration.
TEST_F(conference_room, recording_runs_from_the_second_to_the_last_member) {
    room_set("record", "true");
    room_set("intro", "none");
    std::vector<int32_t> calls = {member("61"), member("62"), member("63")};
    std::vector<int> started;
    for (int32_t c : calls) {
        dial(c, "");
        ASSERT_EQ(cell(c, "is"), "conference");
        EXPECT_FALSE(cell(c, "i5").empty());
        started.push_back(static_cast<int>(of(poster_capture::drain(), conf_recording_command).size()));
    }
    EXPECT_EQ(started, (std::vector<int>{0, 1, 0}));
    disk_table& recs = disk_table_of(table_id::recs);
    uint32_t rows = recs.size();
    for (int32_t c : calls) {
        conference_cobj(c, 0).on_hangup();
        memory_table(table_id::cobjs).set(c, str("is"), str(), db_write::none);
        memory_table(table_id::cobjs).set(c, str("i4"), str(), db_write::none);
    }
    ASSERT_EQ(recs.size(), rows + 1);
    int last = recs.last();
    EXPECT_EQ(att_text(recs.get(last, str("a"))), std::to_string(room));
    EXPECT_EQ(att_text(recs.get(last, str("D"))), "0");
    EXPECT_EQ(att_text(recs.get(last, str("C"))), "gsm");
    std::vector<recording_entry> list;
    int32_t last_leg = memory_table(table_id::cobjs).get(calls[2], str("leg")).to_int();
    parse_recording_list(memory_table(table_id::legs).get(last_leg, str("reci")), list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "conference");
    EXPECT_EQ(list[0].group, room);
    EXPECT_EQ(list[0].duration, "0");
    EXPECT_EQ(list[0].start.length(), 16);
}

// Entry rules: what each arrival posts (own mute, conference mute, music).
TEST_F(conference_room, moderator_entry_rules) {
    room_set("pin", "1234");
    room_set("upin", "99");
    room_set("intro", "none");
    db_table& mohs = memory_table(table_id::mohs);
    int32_t music = mohs.new_row(false);
    mohs.set(music, str("type"), str("file"), db_write::none);
    mohs.set(music, str("file"), str("moh.wav"), db_write::none);
    room_set("moh", std::to_string(music).c_str());
    struct rule_case {
        const char* rule;
        const char* arrivals;  // p participant, c chair
        // Per arrival: own mutes, conference mutes ("1" on, "0" off), music
        // started on the arrival, music stopped on others.
        std::vector<std::string> expected;
    } cases[] = {
        {"mute_all", "pc", {"m1 moh", "m1 stop"}},
        {"unmute_explicit", "pcp", {"c1 moh", "c1 stop", ""}},
        {"unmute_enter", "ppc", {"c1 moh", "c1 moh", "c0 stop"}},
    };
    for (const rule_case& t : cases) {
        SCOPED_TRACE(t.rule);
        room_set("mod_enter", t.rule);
        std::vector<int32_t> calls;
        int n = 0;
        for (char who : std::string(t.arrivals)) {
            std::string port = "6" + std::to_string(n);
            int32_t c = member(port.c_str());
            calls.push_back(c);
            conference_cobj(c, 0).start();
            prompts_end(c);
            poster_capture::drain();
            for (char k : std::string(who == 'c' ? "1234" : "99"))
                conference_cobj(c, 0).on_dtmf(str(std::string(1, k).c_str()));
            ASSERT_EQ(cell(c, "is"), "conference");
            std::vector<posted_command> posted = poster_capture::drain();
            std::string seen;
            for (const posted_command& p : of(posted, call_mute_command)) seen += p.at(84) == "true" ? " m1" : " m0";
            for (const posted_command& p : of(posted, conf_mute_command)) seen += p.at(84) == "true" ? " c1" : " c0";
            for (const posted_command& p : of(posted, moh_command))
                seen += p.at(82) == "<absent>" || p.at(82).empty() ? " stop" : " moh";
            std::string want = t.expected[n].empty() ? "" : " " + t.expected[n];
            EXPECT_EQ(seen.substr(0, want.size()), want) << "arrival " << n << ": " << seen;
            if (t.expected[n].empty()) {
                EXPECT_EQ(seen, "") << "arrival " << n;
            }
            ++n;
        }
        for (int32_t c : calls) memory_table(table_id::cobjs).delete_row(c);
    }
}

// Exit rule "hangup_all": the only chair's departure hangs up the others
// with 486; with two chairs one departure changes nothing.
TEST_F(conference_room, hangup_all_when_the_last_chair_leaves) {
    room_set("pin", "1234");
    room_set("upin", "99");
    room_set("intro", "none");
    room_set("mod_exit", "hangup_all");
    struct exit_case {
        const char* roles;
        bool hangs_up;
    } cases[] = {{"cp", true}, {"ccp", false}};
    for (const exit_case& t : cases) {
        SCOPED_TRACE(t.roles);
        std::vector<int32_t> calls;
        int n = 0;
        for (char who : std::string(t.roles)) {
            int32_t c = member(("6" + std::to_string(n++)).c_str());
            conference_cobj(c, 0).start();
            prompts_end(c);
            for (char k : std::string(who == 'c' ? "1234" : "99"))
                conference_cobj(c, 0).on_dtmf(str(std::string(1, k).c_str()));
            calls.push_back(c);
        }
        poster_capture::drain();
        conference_cobj(calls[0], 0).on_hangup();
        std::vector<posted_command> posted = poster_capture::drain();
        std::string last_port = "6" + std::to_string(n - 1);
        EXPECT_EQ(hung_up(posted, last_port.c_str()), t.hangs_up);
        for (int32_t c : calls) memory_table(table_id::cobjs).delete_row(c);
    }
}

// The key menu: a participant's "*9" does nothing, the chair's hangs up
// the others; "*1" mutes, "*11" matches nothing, "*2" unmutes; '#' leaves
// the buffer as it is; "*7" and "*8" mute and unmute the conference.
TEST_F(conference_room, key_menu) {
    room_set("pin", "1234");
    room_set("upin", "99");
    room_set("intro", "none");
    int32_t chair = member("61");
    int32_t guest = member("62");
    dial(chair, "");
    prompts_end(chair);
    for (const char* k : {"1", "2", "3", "4"}) conference_cobj(chair, 0).on_dtmf(str(k));
    dial(guest, "");
    prompts_end(guest);
    for (const char* k : {"9", "9"}) conference_cobj(guest, 0).on_dtmf(str(k));
    ASSERT_EQ(cell(guest, "is"), "conference");
    poster_capture::drain();
    struct key_case {
        int32_t who;
        const char* keys;
        int command;
        const char* muted;  // item 84, or nullptr for nothing posted
    } cases[] = {
        {guest, "*9", dialog_state_command, nullptr}, {guest, "*1", call_mute_command, "true"},
        {guest, "1", call_mute_command, nullptr},     {guest, "#", call_mute_command, nullptr},
        {guest, "*2", call_mute_command, "false"},    {guest, "*7", conf_mute_command, nullptr},
        {chair, "*7", conf_mute_command, "true"},     {chair, "*8", conf_mute_command, "false"},
    };
    for (const key_case& t : cases) {
        SCOPED_TRACE(t.keys);
        for (char k : std::string(t.keys)) conference_cobj(t.who, 0).on_dtmf(str(std::string(1, k).c_str()));
        std::vector<posted_command> posted = of(poster_capture::drain(), t.command);
        if (!t.muted) {
            EXPECT_TRUE(posted.empty());
            continue;
        }
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].at(84), t.muted);
    }
    EXPECT_EQ(cell(guest, "i2"), "*7");
    for (const char* k : {"*", "9"}) conference_cobj(chair, 0).on_dtmf(str(k));
    std::vector<posted_command> posted = poster_capture::drain();
    EXPECT_TRUE(hung_up(posted, "62"));
    EXPECT_FALSE(hung_up(posted, "61"));
}

// "ask_name": the beep's end starts the name recording, '#' ends it; the
// name is announced after the entry tone; a caller who leaves before
// joining wipes only its own name.
TEST_F(conference_room, name_recording) {
    room_set("intro", "ask_name");
    int32_t first = member("61");
    dial(first, "");
    prompts_end(first, "ask");
    EXPECT_EQ(cell(first, "is"), "ask");
    poster_capture::drain();
    prompts_end(first, "rec");
    EXPECT_EQ(cell(first, "is"), "rec");
    std::string name = cell(first, "i6");
    EXPECT_EQ(name.rfind("recordings/conf", 0), 0u) << name;
    std::vector<posted_command> rec = of(poster_capture::drain(), recording_command);
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].at(109), name);
    conference_cobj(first, 0).on_dtmf(str("1"));
    EXPECT_EQ(cell(first, "is"), "rec");
    conference_cobj(first, 0).on_dtmf(str("#"));
    EXPECT_EQ(cell(first, "is"), "entconf");
    poster_capture::drain();
    prompts_end(first);
    std::vector<posted_command> announced = of(poster_capture::drain(), announcement_command);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_NE(announced[0].at(85).find(name.substr(name.find('/') + 1)), std::string::npos) << announced[0].at(85);

    int32_t second = member("62");
    dial(second, "");
    prompts_end(second, "rec");
    ASSERT_EQ(cell(second, "is"), "rec");
    std::string other = cell(second, "i6");
    EXPECT_NE(other, name);
    conference_cobj(second, 0).on_hangup();
    db_table& wipers = memory_table(table_id::wipers);
    EXPECT_NE(wipers.find(str("name"), str(name.c_str())), 0) << "the member's name stays";
    EXPECT_EQ(wipers.find(str("name"), str(other.c_str())), 0) << "the leaver's own name goes";
}

// The chair's "*0" mails the member list, one row per call in the order
// of their call objects; a participant's does nothing, and neither does a
// chair's without an e-mail address.
TEST_F(conference_room, member_list_mail) {
    install_notice_fakes();
    email_services_to_install().expand_template_file = [](const str& name, int32_t, variable_map& v,
                                                          email_header_list&) {
        return str("<title>%s</title>%s", format_arg_str(name), format_arg_str(v[str("participants")]));
    };
    room_set("pin", "1234");
    room_set("upin", "99");
    room_set("intro", "none");
    memory_table(table_id::cobjs).set(call, str("from"), str("<sip:40@pbx.example>"), db_write::none);
    int32_t guest = member("62");
    memory_table(table_id::legs)
        .set(memory_table(table_id::cobjs).get(guest, str("leg")).to_int(), str("ext"), str(callee, 0), db_write::none);
    set_extension(caller, "email_address", "chair@example.com");
    set_extension(callee, "email_address", "guest@example.com");
    struct entry {
        int32_t who;
        const char* pin;
    } entries[] = {{call, "1234"}, {guest, "99"}};
    for (const entry& e : entries) {
        conference_cobj(e.who, 0).start();
        prompts_end(e.who, "enterpin");
        for (char k : std::string(e.pin)) conference_cobj(e.who, 0).on_dtmf(str(std::string(1, k).c_str()));
        ASSERT_EQ(cell(e.who, "is"), "conference");
    }
    for (const char* k : {"*", "0"}) conference_cobj(guest, 0).on_dtmf(str(k));
    EXPECT_TRUE(sent_mails.empty());
    for (const char* k : {"*", "0"}) conference_cobj(call, 0).on_dtmf(str(k));
    ASSERT_EQ(sent_mails.size(), 1u);
    EXPECT_EQ(sent_mails[0].domain, caller);
    EXPECT_EQ(sent_mails[0].subject, "email_confstat.htm");
    EXPECT_EQ(sent_mails[0].content_type, "text/html");
    const std::string& body = sent_mails[0].body;
    size_t first = body.find("</td><td>40</td>"), second = body.find("</td><td>62</td>");
    EXPECT_NE(first, std::string::npos) << body;
    EXPECT_NE(second, std::string::npos) << body;
    EXPECT_LT(first, second) << body;
    set_extension(caller, "email_address", "");
    for (const char* k : {"*", "0"}) conference_cobj(call, 0).on_dtmf(str(k));
    EXPECT_EQ(sent_mails.size(), 1u);
}

// A schedule's called party joins the conference of the schedule's PIN
// callers: keyed by its moderator PIN, the chair when it is the moderator.
TEST_F(conference_room, called_parties_of_a_schedule_join_its_pin_callers) {
    room_set("type", "scheduled");
    room_set("intro", "none");
    db_table& schedules = memory_table(table_id::schedules);
    int32_t schedule = schedules.new_row(false);
    const std::pair<const char*, std::string> cells[] = {
        {"id", std::to_string(room)}, {"upin", "55"}, {"mpin", "4711"}, {"moderator", std::to_string(caller)}};
    for (const auto& [column, value] : cells) schedules.set(schedule, str(column), str(value.c_str()), db_write::none);
    int32_t dialled = member("61");
    dial(dialled, "");
    prompts_end(dialled, "enterpin");
    for (const char* k : {"5", "5", "#"}) conference_cobj(dialled, 0).on_dtmf(str(k));
    ASSERT_EQ(cell(dialled, "is"), "conference");
    EXPECT_EQ(cell(dialled, "i4"), "4711");
    EXPECT_EQ(cell(dialled, "i3"), "participant " + std::to_string(schedule));
    struct party_case {
        const char* name;
        const char* role;
    } cases[] = {{"41", "participant"}, {"40", "chair"}};
    for (const party_case& t : cases) {
        int32_t called = member("62");
        conference_cobj(called, 0).join_scheduled(room, str(t.name), schedule);
        EXPECT_EQ(cell(called, "is"), "conference");
        EXPECT_EQ(cell(called, "i4"), "4711");
        EXPECT_EQ(cell(called, "i3"), std::string(t.role) + " " + std::to_string(schedule));
        memory_table(table_id::cobjs).delete_row(called);
    }
}

// The moderator PINs of schedules are texts of any length: each schedule's
// callers meet under a number of their own, never 0 (no conference) nor the
// number of a room's own conference, nor that of a schedule whose PIN reads
// as the same 32-bit number; its recording runs under the same number.
TEST_F(conference_room, long_schedule_pins_keep_their_conferences_apart) {
    room_set("type", "scheduled");
    room_set("intro", "none");
    room_set("record", "true");
    room_set("length", "10");
    ctrl_write_registry(setting_terminate_dtmf, str("false"), false);
    const std::string wrapped_room = std::to_string(4294967296LL - room);
    const char* pins[] = {"4294967296", wrapped_room.c_str(), "0000000001", "4294967297"};
    db_table& schedules = memory_table(table_id::schedules);
    std::vector<std::string> numbers;
    int port = 61;
    for (const char* mpin : pins) {
        SCOPED_TRACE(mpin);
        int32_t schedule = schedules.new_row(false);
        schedules.set(schedule, str("id"), str(room, 0), db_write::none);
        schedules.set(schedule, str("mpin"), str(mpin), db_write::none);
        schedules.set(schedule, str("record"), str("true"), db_write::none);
        const std::string keys[2] = {mpin, "9" + std::string(mpin).substr(1)};
        schedules.set(schedule, str("upin"), str(keys[1].c_str()), db_write::none);
        std::string joined[2];
        std::vector<posted_command> recording;
        for (int i = 0; i < 2; ++i) {
            std::string name = std::to_string(port++);
            int32_t c = member(name.c_str());
            dial(c, "");
            prompts_end(c, "enterpin");
            for (char k : keys[i] + "#") conference_cobj(c, 0).on_dtmf(str(std::string(1, k).c_str()));
            ASSERT_EQ(cell(c, "is"), "conference");
            EXPECT_EQ(cell(c, "i4"), mpin);
            std::vector<posted_command> posted = poster_capture::drain();
            std::vector<posted_command> states = states_of(posted, name.c_str());
            ASSERT_FALSE(states.empty());
            joined[i] = states.back().at(31);
            recording = of(posted, conf_recording_command);
        }
        EXPECT_EQ(joined[0], joined[1]);
        ASSERT_EQ(recording.size(), 1u);
        EXPECT_EQ(recording[0].at(19), joined[0]);
        EXPECT_NE(str(joined[0].c_str()).to_int(), 0);
        EXPECT_NE(joined[0], "-" + std::to_string(room));
        for (const std::string& other : numbers)
            EXPECT_NE(str(joined[0].c_str()).to_int(), str(other.c_str()).to_int());
        numbers.push_back(joined[0]);
    }
}

}  // namespace
