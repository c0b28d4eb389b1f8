// Conference rooms through the server program with sipp callers on
// loopback: the room 800 (chair PIN 1234, participant PIN 99, no intro)
// and the scheduled room 801, whose prompts are tones the test writes.  Keys go as RFC 4733 events
// from captures made here, behind half a second of audio (a port reports
// no key before it has heard that much); a capture ends before the next
// starts, as sipp stops one that still plays.  Every wait is bounded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "../run_command.h"
#include "../web/sipp_messages.h"
#include "extension_caller.h"
#include "notice_peers.h"
#include "phone_set.h"

namespace {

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
    EXPECT_EQ(server.log_count("No moderator present in conference"), 1) << logs("first");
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
    EXPECT_EQ(server.log_count("No moderator present in conference"), 1) << logs("member");
    const std::string sent = "is pressed, sending the participant list";
    EXPECT_EQ(server.log_count(sent), 0) << logs("member");
    ASSERT_GE(server.log_count_within("Last leg disconnected", 20), 1) << logs("member");
    FILE* chair = start_sipp("chair", "40", "800@pbx.example",
                             keyed_call("40", {{1500, {1, 2, 3, 4}}, {3000, {10, 0}}}, 3000, false));
    EXPECT_EQ(sipp_finished(chair), 0) << logs("chair");
    EXPECT_EQ(server.log_count(sent), 1) << logs("chair");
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
    EXPECT_EQ(server.log_count("Conference: weekly ("), 1) << logs("called");
    EXPECT_NE(case_file_text(server.dir + "/called_messages.log").find("INVITE sip:41@"), std::string::npos)
        << logs("called");
    EXPECT_EQ(server.log_count("No moderator present in conference 6666 yet"), 2) << logs("caller");
}

}  // namespace
