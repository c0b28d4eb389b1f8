// Conference rooms through the server program with sipp callers on
// loopback: the room 800 (chair PIN 1234, participant PIN 99, no intro)
// and the scheduled room 801, whose prompts are tones the test writes.  Keys go as RFC 4733 events
// from captures made here, behind half a second of audio (a port reports
// no key before it has heard that much); a capture ends before the next
// starts, as sipp stops one that still plays.  Every wait is bounded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../run_command.h"
#include "../web/sipp_messages.h"
#include "extension_caller.h"
#include "notice_peers.h"
#include "phone_set.h"

namespace {

using namespace std::chrono_literals;

// The room 800 and the second caller 41's peer account (the fixture's).
void add_room(int32_t domain, int32_t, int32_t) {
    int32_t room = create_user(domain, 0, {str("800")}, str("conferences"), true, false).to_int();
    db_table& rooms = memory_table(table_id::conferences);
    int32_t row = rooms.new_row(false);
    memory_table(table_id::users).set(room, str("id"), str(row, 0), db_write::notify);
    const std::pair<const char*, const char*> cells[] = {
        {"pin", "1234"}, {"upin", "99"}, {"intro", "none"}, {"mod_enter", "unmute_enter"}, {"limit", "1"}};
    for (const auto& [column, value] : cells) rooms.set(row, str(column), str(value), db_write::notify);
}

// The room, and an address for both callers' member lists.
void add_room_with_addresses(int32_t domain, int32_t a40, int32_t a41) {
    add_room(domain, a40, a41);
    set_extension_column(a40, "email_address", "chair@example.com");
    set_extension_column(a41, "email_address", "member@example.com");
}

// The room 800 open to many, whose last chair's departure hangs up the
// others.
void add_room_hanging_up_all(int32_t domain, int32_t a40, int32_t a41) {
    add_room(domain, a40, a41);
    db_table& rooms = memory_table(table_id::conferences);
    const int32_t row = memory_table(table_id::users).get(find_account(domain, str("800")), str("id")).to_int();
    rooms.set(row, str("limit"), str(), db_write::notify);
    rooms.set(row, str("mod_exit"), str("hangup_all"), db_write::notify);
}

// The room 800 open to many (no limit).
void add_open_ended_room(int32_t domain, int32_t a40, int32_t a41) {
    add_room(domain, a40, a41);
    const int32_t row = memory_table(table_id::users).get(find_account(domain, str("800")), str("id")).to_int();
    memory_table(table_id::conferences).set(row, str("limit"), str(), db_write::notify);
}

// The tones of the named room: the prompts (one second each) are 300 Hz,
// the entry and departure tones 1000 Hz; 201 sends 440 Hz and 40 says its
// name at 660 Hz.
constexpr int prompt_hz = 300, bell_hz = 1000, desk_hz = 440, name_hz = 660;

// The room 800 that offers German (1) and English (2) and asks each caller
// for its name, with the desk phone of 201; both prompt languages are
// installed before the server starts (it finds them at start).
void add_named_room(int32_t domain, int32_t a40, int32_t a41) {
    add_open_ended_room(domain, a40, a41);
    add_desk_extensions(domain, {"201"});
    const int32_t row = memory_table(table_id::users).get(find_account(domain, str("800")), str("id")).to_int();
    memory_table(table_id::conferences).set(row, str("intro"), str("ask_name"), db_write::notify);
    memory_table(table_id::conferences).set(row, str("conflangs"), str("de en"), db_write::notify);
    // Two tones made, copied to every name (making each is slow on a
    // loaded machine).
    mkdir("audio_moh", 0755);
    write_tone_wav("audio_moh/mb_beep.wav", prompt_hz, 1);
    write_tone_wav("audio_moh/dingdong.wav", bell_hz, 1);
    std::filesystem::copy_file("audio_moh/dingdong.wav", "audio_moh/dongding.wav");
    for (const char* language : {"audio_de", "audio_en"}) {
        mkdir(language, 0755);
        for (const char* prompt : {"bi_1", "bi_for_language", "bi_press_1", "bi_press_2", "mb_record_menu4b",
                                   "co_welcome_conference", "co_enter_pin", "co_say_name", "co_right_pin",
                                   "co_only_one", "co_there_is"})
            std::filesystem::copy_file("audio_moh/mb_beep.wav", std::string(language) + "/" + prompt + ".wav");
    }
}

// The scheduled room 801 (PIN length 4, no intro): its schedule "weekly"
// of the moderator 40 (participant PIN 5555, moderator PIN 6666) calls 41
// fifteen seconds after the rows are made.
void add_scheduled_room(int32_t domain, int32_t a40, int32_t) {
    int32_t room = create_user(domain, 0, {str("801")}, str("conferences"), true, false).to_int();
    db_table& rooms = memory_table(table_id::conferences);
    int32_t row = rooms.new_row(false);
    memory_table(table_id::users).set(room, str("id"), str(row, 0), db_write::notify);
    const std::pair<const char*, const char*> room_cells[] = {
        {"type", "scheduled"}, {"length", "4"}, {"intro", "none"}, {"mod_enter", "unmute_enter"}};
    for (const auto& [column, value] : room_cells) rooms.set(row, str(column), str(value), db_write::notify);
    db_table& schedules = memory_table(table_id::schedules);
    int32_t schedule = schedules.new_row(false);
    const int64_t now = time(nullptr);
    const std::pair<const char*, str> cells[] = {
        {"id", str(room, 0)},           {"name", str("weekly")},     {"upin", str("5555")},      {"mpin", str("6666")},
        {"start", str(now + 15, 0)},    {"end", str(now + 3600, 0)}, {"moderator", str(a40, 0)}, {"numbers", str("41")},
        {"initiate_call", str("true")}, {"status", str("pending")},
    };
    for (const auto& [column, value] : cells) schedules.set(schedule, str(column), value, db_write::notify);
}

class conference_call : public phone_set {
protected:
    void SetUp() override {
        if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    }
    void start_room(void (*adjust)(int32_t, int32_t, int32_t) = add_room, const std::string& settings = "") {
        ASSERT_TRUE(server.start("server_conf", real_call_server_port(3), adjust, settings))
            << case_file_text(server.dir + "/server.log");
        ASSERT_EQ(mkdir((server.dir + "/audio_en").c_str(), 0755), 0);
        for (const char* prompt : {"co_welcome_conference", "co_enter_pin", "aa_try_later"})
            ASSERT_TRUE(write_tone_wav(server.dir + "/audio_en/" + prompt + ".wav", 600, 1));
        // Long enough for a key typed while it plays.
        ASSERT_TRUE(write_tone_wav(server.dir + "/audio_en/co_wrong_pin.wav", 600, 4));
    }
    // The caller's call to the room: answered, each batch of keys after its
    // pause, then it hangs up after `talk_ms` (or waits for the server's
    // BYE with `hung_up`).
    std::string keyed_call(const std::string& user, const std::vector<key_batch>& batches, int talk_ms, bool hung_up) {
        const std::string end = hung_up ? "  <recv request=\"BYE\" timeout=\"30000\"/>\n" + sipp_ok()
                                        : "  <pause milliseconds=\"" + std::to_string(talk_ms) + "\"/>\n" +
                                              ext_caller_bye("3");
        std::string scenario = ext_keyed_call(server.dir + "/" + user + "_keys", "800", batches, end);
        if (user != "40")
            for (size_t at = scenario.find("sip:40@"); at != std::string::npos; at = scenario.find("sip:40@", at + 1))
                scenario.replace(at + 4, 2, user);
        return scenario;
    }
    std::string logs(const char* name) const {
        return sipp_log(name) + "\nserver: " + server.call_lines() + server.lines_with("onference");
    }
};

// 40 types 5 and '#' (refused: the wrong-PIN prompt plays), then 9 while
// that prompt plays (the first digit of the next try) and 9 again (in the
// same capture: a replayed capture repeats its event times, which a port
// takes for the same key): admitted as a participant while no chair is
// there.  41 comes while 40 is in the room
// of one place: it hears the try-later prompt and the server hangs up.
TEST_F(conference_call, a_wrong_pin_is_refused_and_a_full_room_sends_the_next_caller_away) {
    ASSERT_NO_FATAL_FAILURE(start_room());
    FILE* first = start_sipp("first", "40", "800@pbx.example",
                             keyed_call("40", {{1500, {5, 11}}, {2500, {9, 9}}}, 9000, false));
    ASSERT_GE(server.log_count_within("No moderator present in conference", 20), 1) << logs("first");
    FILE* second = start_sipp("second", "41", "800@pbx.example", keyed_call("41", {}, 0, true));
    EXPECT_EQ(sipp_finished(second), 0) << logs("second");
    EXPECT_EQ(sipp_finished(first), 0) << logs("first");
    EXPECT_GE(server.log_count("co_wrong_pin.wav"), 1) << logs("first");
    EXPECT_GE(server.log_count("aa_try_later.wav"), 1) << logs("second");
    EXPECT_EQ(server.log_count_within("No moderator present in conference", 10, 1), 1) << logs("first");
}

// The member-list sequence "*0": 41 types it as a participant (nothing is
// sent), then 40 as the chair once 41 has left (the room holds one): the
// list reaches the chair's address at aiosmtpd, naming the chair.
TEST_F(conference_call, only_the_chair_gets_the_member_list_by_mail) {
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
    ASSERT_NO_FATAL_FAILURE(start_room(add_room_with_addresses,
                                       "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                                           "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"));
    FILE* member = start_sipp("member", "41", "800@pbx.example",
                              keyed_call("41", {{1500, {9, 9}}, {3000, {10, 0}}}, 3000, false));
    EXPECT_EQ(sipp_finished(member), 0) << logs("member");
    EXPECT_EQ(server.log_count_within("No moderator present in conference", 10, 1), 1) << logs("member");
    const std::string sent = "is pressed, sending the participant list";
    EXPECT_EQ(server.log_count(sent), 0) << logs("member");
    ASSERT_GE(server.log_count_within("Last leg disconnected", 20), 1) << logs("member");
    FILE* chair = start_sipp("chair", "40", "800@pbx.example",
                             keyed_call("40", {{1500, {1, 2, 3, 4}}, {3000, {10, 0}}}, 3000, false));
    EXPECT_EQ(sipp_finished(chair), 0) << logs("chair");
    EXPECT_EQ(server.log_count_within(sent, 10, 1), 1) << logs("chair");
    ASSERT_TRUE(notice_peers::arrived("mail/1.json")) << server.lines_with("mail") << logs("chair");
    std::string body;
    json_value headers = notice_peers::message(1, body);
    EXPECT_NE(std::string(headers.get_string(str("To")).view()).find("chair@example.com"), std::string::npos)
        << std::string(headers.get_string(str("To")).view());
    EXPECT_NE(body.find("</td><td>40</td>"), std::string::npos) << body;
    EXPECT_NE(access("mail/2.json", F_OK), 0) << "one list only";
}

// The exit rule "hangup_all": 40 (chair) leaves while 41 is in the room.
// With 41 a participant, 40 was the last chair and the server hangs 41 up;
// with 41 a chair too, nothing happens and 41 leaves by itself.
TEST_F(conference_call, the_last_chair_leaving_hangs_up_the_others) {
    const struct {
        const char* role_of_41;
        std::vector<int> keys_of_41;
        bool hung_up;
    } cases[] = {{"participant", {9, 9}, true}, {"chair", {1, 2, 3, 4}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role_of_41);
        server.stop();
        ASSERT_NO_FATAL_FAILURE(start_room(add_room_hanging_up_all));
        FILE* second =
            start_sipp("second", "41", "800@pbx.example", keyed_call("41", {{1500, c.keys_of_41}}, 14000, c.hung_up));
        FILE* chair =
            start_sipp("chair", "40", "800@pbx.example", keyed_call("40", {{1500, {1, 2, 3, 4}}}, 7000, false));
        EXPECT_EQ(sipp_finished(chair), 0) << logs("chair");
        EXPECT_EQ(sipp_finished(second), 0) << logs("second");
        EXPECT_EQ(server.log_count("configured to hang up all when the last moderator exited"), c.hung_up ? 1 : 0)
            << logs("second");
        EXPECT_EQ(server.log_count("configured to clear call"), c.hung_up ? 1 : 0) << logs("second");
    }
}

// The language menu and the recorded names.  201's desk phone waits for
// the whole menu (German words first, then English), keys 2 '#' (English),
// the chair PIN, and '#' after a while of recording its name.  Then 40
// (sipp, RFC 2833 keys) keys 1 '#' (German, heard in all its later
// prompts), the participant PIN, and says its name (660 Hz for four
// seconds, then silence) up to its '#'.  201 hears, in this order: the
// entry tone with its own name, the entry tone with 40's name, and once 40
// has hung up, the departure tone with 40's name.
TEST_F(conference_call, the_language_menu_and_the_names_announced_at_entry_and_departure) {
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    ASSERT_TRUE(server.start("server_conf", real_call_server_port(3), add_named_room))
        << case_file_text(server.dir + "/server.log");
    peer_process desk;
    ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "201", "auto", 120, "800", true, desk_hz, 90));
    ASSERT_GE(server.log_count_within("audio_en/mb_record_menu4b.wav", 30), 1) << phone_logs() << logs("desk");
    const std::string log = case_file_text(server.dir + "/server.log");
    size_t at = 0;
    for (const char* word : {"audio_de/bi_for_language.wav", "audio_de/bi_press_1.wav", "audio_de/mb_record_menu4b.wav",
                             "audio_en/bi_for_language.wav", "audio_en/bi_press_2.wav", "audio_en/mb_record_menu4b.wav"}) {
        at = log.find(word, at);
        ASSERT_NE(at, std::string::npos) << word << " in order" << logs("desk");
    }
    auto keys = [&](const std::string& sequence) {
        phone_console console(console_port(0));
        for (char k : sequence) {
            console.send(std::string(1, k));
            std::this_thread::sleep_for(200ms);
            console.send("\x04");
            std::this_thread::sleep_for(200ms);
        }
    };
    keys("2#");
    ASSERT_GE(server.log_count_within("audio_en/co_welcome_conference.wav", 15), 1) << logs("desk");
    keys("1234");
    ASSERT_GE(server.log_count_within("audio_moh/mb_beep.wav", 15), 1) << logs("desk");
    // The name is recorded after the beep, while the server sends the desk
    // only quiet: the desk talks until it has decoded three seconds since
    // the beep began, the last three of them quiet (the beep is over and
    // the recording has run that long).
    const size_t beeped = baresip_sounding_windows(phone_dir("201")).size();
    std::string since;
    const auto recorded = [&] {
        return since.size() >= beeped + 6 && since.find('1', since.size() - 6) == std::string::npos;
    };
    wait_seen([&] { return since = baresip_sounding_windows(phone_dir("201")), recorded(); }, 30);
    ASSERT_TRUE(recorded()) << "the desk decoded no three quiet seconds after the beep: " << since << logs("desk");
    keys("#");
    ASSERT_GE(server.log_count_within("audio_en/co_only_one.wav", 15), 1) << logs("desk");

    FILE* caller = start_sipp("named", "40", "800@pbx.example",
                              keyed_call("40", {{1500, {1, 11}}, {3000, {9, 9}}, {2000, {-1, -1, -1, -1, 11}, name_hz}},
                                         15000, false));
    EXPECT_EQ(sipp_finished(caller), 0) << logs("named");
    // The desk stays until it has heard the departure tone and 40's name.
    const auto announced = [](const std::vector<int>& heard) {
        return runs_in_order(heard, {bell_hz, desk_hz, bell_hz, name_hz, bell_hz, name_hz}, 2) &&
               windows_of(heard, 0, name_hz) >= 8;
    };
    tones_heard_once(phone_dir("201"), {desk_hz, name_hz, bell_hz}, announced);
    phone_console(console_port(0)).send("/hangup\n");
    ASSERT_TRUE(call_ended(1)) << phone_logs() << logs("named");
    for (const char* prompt : {"audio_de/co_welcome_conference.wav", "audio_de/co_say_name.wav",
                               "audio_de/co_right_pin.wav", "audio_de/co_there_is.wav"})
        EXPECT_EQ(server.log_count_within(prompt, 10, 1), 1) << prompt << logs("named");
    EXPECT_EQ(server.log_count("audio_de/co_only_one.wav"), 0) << logs("named");

    const std::vector<int> heard = baresip_tones_heard(phone_dir("201"), {desk_hz, name_hz, bell_hz});
    EXPECT_TRUE(runs_in_order(heard, {bell_hz, desk_hz, bell_hz, name_hz, bell_hz, name_hz}, 2)) << tones_text(heard);
    EXPECT_GE(windows_of(heard, 0, name_hz), 8) << "two times 40's name" << tones_text(heard);
}

// The conference keys by SIP INFO: 41 enters with the participant PIN (RFC
// 2833); 40 keys the chair PIN, "*1" (its own mute) and "*9" (clearing the
// conference) as INFO requests: the server hangs 41 up and 40 stays.
TEST_F(conference_call, conference_keys_by_sip_info_mute_and_clear_the_conference) {
    ASSERT_NO_FATAL_FAILURE(start_room(add_open_ended_room));
    FILE* member = start_sipp("member", "41", "800@pbx.example", keyed_call("41", {{1500, {9, 9}}}, 0, true));
    ASSERT_GE(server.log_count_within("No moderator present in conference", 20), 1) << logs("member");
    int cseq = 3;
    const std::string keys = "  <pause milliseconds=\"1500\"/>\n" + ext_info_keys("1234 *1 *9", cseq);
    const std::string chair_call =
        ext_keyed_call(server.dir + "/40_keys", "800", {},
                       keys + "  <pause milliseconds=\"3000\"/>\n" + ext_caller_bye(std::to_string(cseq).c_str()));
    FILE* chair = start_sipp("chair", "40", "800@pbx.example", chair_call);
    EXPECT_EQ(sipp_finished(member), 0) << "the server hung 41 up" << logs("member");
    EXPECT_EQ(sipp_finished(chair), 0) << logs("chair");
    EXPECT_EQ(server.log_count_within("configured to unmute when the moderator enters", 10, 1), 1) << logs("chair");
    EXPECT_EQ(server.log_count_within("Conference: *1 is pressed, mute the leg", 10, 1), 1) << logs("chair");
    EXPECT_EQ(server.log_count_within("Conference cleared up by pressing *9", 10, 1), 1) << logs("chair");
    EXPECT_EQ(server.log_count_within("cleared up by pressing *9", 10, 2), 2) << "41's call alone" << logs("chair");
}

// The schedule's call-out: at its start the server calls 41 (a sipp phone
// registered for it), which answers, keys 1 and joins the callers who keyed
// the schedule's PIN: 40 dialled the room and keyed 5555 '#' before.  Both are
// mixed under the schedule's moderator PIN, where no moderator is present.
TEST_F(conference_call, a_schedule_calls_its_number_into_the_conference_of_its_callers) {
    ASSERT_NO_FATAL_FAILURE(start_room(add_scheduled_room));
    const int phone_port = free_port_block(phone_ports_start(), 6, 6);
    ASSERT_NE(phone_port, 0);
    // The called party takes the call into the conference with 1.
    const std::string join_key = server.dir + "/41_join.pcap";
    write_rtp_pcap(join_key.c_str(), rtp_dtmf_events({1}));
    FILE* called =
        start_sipp("called", "41", "41@pbx.example",
                   sipp_answering_phone("41",
                                        "  <pause milliseconds=\"1500\"/>\n  <nop><action><exec "
                                        "play_pcap_audio=\"" +
                                            join_key + "\"/></action></nop>\n  <pause milliseconds=\"4000\"/>\n"),
                   "", phone_port);
    FILE* registering = start_sipp("register", "41", "127.0.0.1:" + std::to_string(server.port),
                                   sipp_scenario("register", sipp_register("41", phone_port)));
    ASSERT_EQ(sipp_finished(registering), 0) << sipp_log("register");
    std::string caller_call = keyed_call("40", {{1500, {5, 5, 5, 5, 11}}}, 22000, false);
    for (size_t at = caller_call.find("800@"); at != std::string::npos; at = caller_call.find("800@", at + 1))
        caller_call.replace(at, 3, "801");
    FILE* caller = start_sipp("caller", "40", "801@pbx.example", caller_call);
    EXPECT_EQ(sipp_finished(called), 0) << logs("called");
    EXPECT_EQ(sipp_finished(caller), 0) << logs("caller");
    EXPECT_EQ(server.log_count_within("Conference: weekly (", 10, 1), 1) << logs("called");
    EXPECT_NE(case_file_text(server.dir + "/called_messages.log").find("INVITE sip:41@"), std::string::npos)
        << logs("called");
    EXPECT_EQ(server.log_count_within("No moderator present in conference 6666 yet", 10, 2), 2) << logs("caller");
}

}  // namespace
