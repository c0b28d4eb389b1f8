// Star-code dialogs through the server program: the sipp phone of 201
// dials a code and sends RFC 2833 keys in batches; the prompts are sox
// tones the case writes.  The night redirection of hunt group 600 set by
// phone sends a call of 202 to 203's phone; the wake-up time typed on the
// keypad reaches the python3 web service through the account's and the
// domain's action URLs; a personal greeting and an auto attendant's
// announcement recorded by phone are kept (the file passes soxi) or
// deleted again; the recording player plays 201's recordings newest first
// and marks them listened; the front desk sets a hotel room's wake-up
// time.  The cases skip without sipp or sox.
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "accounts/account_lookup.h"
#include "core/date_text.h"
#include "core/time_zone.h"
#include "db/disk_table.h"
#include "notice_peers.h"
#include "starcode_phone.h"

namespace {

// The permissions 201's group grants in the case.
std::vector<const char*> rights_of_201;
// The accounts the rows made, and the rows in their kinds' tables.
int32_t user_201 = 0, hunt_600_account = 0, hunt_600_row = 0, attendant_700 = 0, attendant_700_row = 0;

// A tone for every prompt the dialogs of these cases play.
void dialog_prompts() {
    std::vector<std::string> files = {"audio_moh/mb_beep.wav", "audio_moh/bi_gong1.wav"};
    for (const char* name : {"mb_record_greet_start", "mb_record_name_verify", "bi_thank_you", "mb_message_deleted",
                             "wk_welcome", "wk_enter_time", "wk_enter_cancel", "wk_on", "wk_off", "bi_am", "bi_pm",
                             "bi_oclock", "code_cf2", "code_cfad", "aa_welcome_auto", "ex_permission"})
        files.push_back(std::string("audio_en/") + name + ".wav");
    for (int n = 10; n <= 60; ++n) files.push_back("audio_en/bi_" + std::to_string(n) + ".wav");
    for (const std::string& file : files)
        run_command("sox -n -r 8000 -c 1 -b 16 " + file + " synth 0.2 sine 700 vol 0.5 2>&1");
}

// 201 in a public group with the permissions of the dialogs.
void grant_201(int32_t domain, const std::vector<const char*>& permissions) {
    db_table& groups = memory_table(table_id::groups);
    int32_t group = groups.new_row(false);
    groups.set(group, str("domain"), str(domain, 0), db_write::notify);
    groups.set(group, str("scope"), str("public"), db_write::notify);
    for (const char* name : permissions) {
        int32_t right = memory_table(table_id::group_permissions).new_row(false);
        memory_table(table_id::group_permissions).set(right, str("ref"), str(group, 0), db_write::notify);
        memory_table(table_id::group_permissions).set(right, str("name"), str(name), db_write::notify);
    }
    int32_t member = memory_table(table_id::group_members).new_row(false);
    memory_table(table_id::group_members).set(member, str("ref"), str(group, 0), db_write::notify);
    memory_table(table_id::group_members)
        .set(member, str("user"), str(find_account(domain, str("201")), 0), db_write::notify);
}

std::string action_url(const char* path) {
    return R"({"url":"http://127.0.0.1:)" + notice_peers::web_port + path + R"(","method":"get"})";
}

void dialog_rows(int32_t domain, int32_t a40, int32_t a41) {
    starcode_rows(domain, a40, a41);
    dialog_prompts();
    user_201 = find_account(domain, str("201"));
    hunt_600_account = kind_account(domain, "600", "hunts", hunt_600_row);
    attendant_700 = kind_account(domain, "700", "attendants", attendant_700_row);
    grant_201(domain, rights_of_201);
    if (notice_peers::web_port.empty()) return;
    int32_t user = find_account(domain, str("201"));
    db_table& users = memory_table(table_id::users);
    users.set(user, str("acturl_wakeupcall"), str(action_url("/user-wake?t={wakeuptime}").c_str()), db_write::notify);
    users.set(user, str("acturl_clearwakeup"), str(action_url("/user-clear?x={extension}").c_str()), db_write::notify);
    db_table& domains = memory_table(table_id::domains);
    domains.set(domain, str("acturl_wakeupcall"), str(action_url("/wake?x={extension}&t={wakeuptime}").c_str()),
                db_write::notify);
    domains.set(domain, str("acturl_clearwakeup"), str(action_url("/clear?x={extension}").c_str()), db_write::notify);
}

// Two calls of the owner (201 unless the case names another) recorded an
// hour and a minute ago: the older a 3 s tone of 500 Hz, the newer a 6 s
// tone of 900 Hz; neither listened to yet.  Recording is enabled in the
// domain when the case says so.
int32_t older_recording = 0, newer_recording = 0;
const char* recording_owner = "201";
bool recording_enabled = false;

void recording_rows(int32_t domain, int32_t a40, int32_t a41) {
    dialog_rows(domain, a40, a41);
    for (const char* name : {"aa_play_mark", "bi_press_6", "mb_end_of_message"})
        write_prompt_tone(std::string("audio_en/") + name + ".wav", 700, "0.2");
    mkdir("recordings", 0755);
    disk_table& recs = disk_table_of(table_id::recs);
    const int64_t now = std::time(nullptr);
    auto recording = [&](const char* file, const char* synth, int64_t age) {
        run_command(std::string("sox -n -r 8000 -c 1 -b 16 ") + file + " synth " + synth + " vol 0.5 2>&1");
        const int32_t row = recs.new_row(false);
        recs.set(row, str("e"), str(find_account(domain, str(recording_owner)), 0), false);
        recs.set(row, str("d"), str(domain, 0), false);
        recs.set(row, str("t"), str((std::to_string(now - age) + ".000").c_str()), false);
        recs.set(row, str("r"), format_local_date(static_cast<uint32_t>(now - age), domain_timezone(domain)), false);
        recs.set(row, str("f"), str(file), true);
        return row;
    };
    if (recording_enabled)
        memory_table(table_id::domains).set(domain, str("rec_enabled"), str("true"), db_write::notify);
    older_recording = recording("recordings/older.wav", "3 sine 500", 3600);
    newer_recording = recording("recordings/newer.wav", "6 sine 900", 60);
    recs.save_next_id();
}

// Extension 202 a hotel room.
void hotel_rows(int32_t domain, int32_t a40, int32_t a41) {
    dialog_rows(domain, a40, a41);
    set_extension_column(find_account(domain, str("202")), "euse", euse_hotel);
}

// 201 with the call-back list "203 202" and a credit; the menu's prompts.
void callme_rows(int32_t domain, int32_t a40, int32_t a41) {
    dialog_rows(domain, a40, a41);
    set_extension_column(user_201, "callback", "203 202");
    memory_table(table_id::users).set(user_201, str("credit"), str("12.50"), db_write::notify);
    for (const char* name : {"aa_outbound", "aa_goto_mailbox", "aa_goto_attendant", "aa_start_callback_list",
                             "aa_check_credit", "ex_your_credit", "aa_call_next", "aa_move_number",
                             "aa_delete_number", "aa_call_number", "mb_no_name_ask1", "mb_no_name_ask2",
                             "mb_no_name_ask3", "bi_press_1", "bi_press_3", "bi_press_4", "bi_press_6"})
        write_prompt_tone(std::string("audio_en/") + name + ".wav", 700, "0.2");
}

// Direct inward system access from the call-me menu: 201's mailbox PIN
// 2468, the domain trusting caller IDs or not, and every number going out
// over a gateway trunk to the far end on `far_end_port`; the prompts of the
// access dialog.
bool access_trusts_caller_id = false;
int far_end_port = 0;
void system_access_rows(int32_t domain, int32_t a40, int32_t a41) {
    dialog_rows(domain, a40, a41);
    set_extension_column(user_201, "mb_pin", "2468");
    memory_table(table_id::domains)
        .set(domain, str("trust_callerid"), str(access_trusts_caller_id ? "true" : "false"), db_write::notify);
    const std::string far_end = "127.0.0.1:" + std::to_string(far_end_port);
    add_plan_over_trunk(domain, add_trunk_row(domain, {{"name", "far"},
                                                       {"type", "gateway"},
                                                       {"outbound_proxy", far_end},
                                                       {"aadr", far_end}}));
    for (const char* name : {"ex_enter_number", "ex_wrong_pin_try_again"})
        write_prompt_tone(std::string("audio_en/") + name + ".wav", 700, "0.5");
}

class starcode_dialog_phone : public starcode_phone {
protected:
    void SetUp() override {
        notice_peers::web_port.clear();
        ASSERT_NO_FATAL_FAILURE(claim_peers());
        rights_of_201 = {"redir", "manivr"};
        recording_owner = "201";
        recording_enabled = false;
    }
    void start(void (*rows)(int32_t, int32_t, int32_t) = dialog_rows) {
        ASSERT_NO_FATAL_FAILURE(start_server("", rows));
    }
    // A column of the stored row of that table.
    std::string stored(const char* table, int32_t row, const char* column) {
        const std::string text = case_file_text(server.dir + "/" + table + "/" + std::to_string(row) + ".xml");
        std::map<str, str> cells = parse_row_file(str(text.data(), static_cast<int>(text.size())));
        return std::string(cells[str(column)].view());
    }
    // The listened marks ("s") of the older and the newer recording as the
    // stopped server left them.
    std::pair<std::string, std::string> listened_marks() { return recording_columns("s"); }
    // A column of the older and the newer recording as the stopped server
    // left them.
    std::pair<std::string, std::string> recording_columns(const char* column) {
        server.stop();
        char home[PATH_MAX];
        if (!getcwd(home, sizeof home) || chdir(server.dir.c_str()) != 0) return {"<no dir>", "<no dir>"};
        init_tables();
        disk_table& recs = disk_table_of(table_id::recs);
        std::pair<std::string, std::string> marks(recs.get(older_recording, str(column)).view(),
                                                  recs.get(newer_recording, str(column)).view());
        if (chdir(home) != 0) return {"<no home>", "<no home>"};
        return marks;
    }
    bool soxi_passes(const std::string& file) {
        return run_command("soxi '" + server.dir + "/" + file + "' >/dev/null 2>&1; echo $?") == "0\n";
    }
};

// The caller's end of a call to a group that reaches a phone: the group
// names the answering party in an INFO before its 200, then a moment of
// talk and the caller's BYE.
const std::string answered_group_call = R"(
  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv request="INFO"/>
)" + sipp_ok() + R"(  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + "  <pause milliseconds=\"500\"/>\n" + ext_caller_bye("3");

constexpr int star = 10;
constexpr int pound = 11;

// "*80", the hunt group's name, a destination and "#": the group's calls go
// there; "*80" with the name and "*" ends it.
TEST_F(starcode_dialog_phone, night_redirection_of_a_hunt_group) {
    ASSERT_NO_FATAL_FAILURE(start());
    dial("*80600", {2, 0, 3, pound});
    EXPECT_EQ(stored("hunts", hunt_600_row, "flag"), "#t") << server.lines_with("redirection");
    EXPECT_EQ(stored("hunts", hunt_600_row, "night"), "203");
    ASSERT_NO_FATAL_FAILURE(answering_203());
    EXPECT_TRUE(call("202", "600", answered_group_call)) << case_file_text("caller_errors.log") << server.call_lines();
    EXPECT_TRUE(phone203_done()) << case_file_text("phone203_errors.log");
    dial("*80600", {star});
    EXPECT_EQ(stored("hunts", hunt_600_row, "flag"), "") << server.lines_with("redirection");
    EXPECT_EQ(stored("hunts", hunt_600_row, "night"), "");
}

// "*62" and 7 3 0 sets 7:30 and tells the web service through 201's and the
// domain's wake-up URLs; "*62" and "*" clears it through the clearing ones.
TEST_F(starcode_dialog_phone, wakeup_time_and_its_action_urls) {
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("web/out.txt");
    ASSERT_NO_FATAL_FAILURE(start());
    dial("*62", {7, 3, 0});
    EXPECT_EQ(setting("wakeup"), "7:30") << server.lines_with("star code");
    ASSERT_TRUE(notice_peers::arrived("web/2.json")) << server.lines_with("ction");
    auto path = [](int n) { return std::string(notice_peers::request(n).get_string(str("path")).view()); };
    EXPECT_EQ(path(1), "/user-wake?t=7%3a30");
    EXPECT_EQ(path(2), "/wake?x=201&t=7%3a30");
    dial("*62", {star});
    EXPECT_EQ(setting("wakeup"), "");
    ASSERT_TRUE(notice_peers::arrived("web/4.json")) << server.lines_with("ction");
    EXPECT_EQ(path(3), "/user-clear?x=201");
    EXPECT_EQ(path(4), "/clear?x=201");
}

// "*98*3": the instructions and the beep, the recording, "#" to review,
// "4" deletes it (the list as it was, no file); again, "2" keeps it:
// greeting 3 is listed and its file is a sound file.
TEST_F(starcode_dialog_phone, personal_greeting_deleted_and_kept) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string file = "recordings/personal" + std::to_string(user_201) + "-3.wav";
    dial_keyed("*98*3", {{2000, {pound, 4}}});
    EXPECT_EQ(setting("personal_greetings"), "") << server.lines_with("star code");
    // The media half's file thread deletes it, which may come a moment
    // after the BYE that ended the caller's call.
    bool deleted = false;
    for (int n = 0; n < 50 && !(deleted = !soxi_passes(file)); ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(deleted) << file;
    dial_keyed("*98*3", {{2000, {pound, 2}}});
    EXPECT_EQ(setting("personal_greetings"), "3") << server.lines_with("star code");
    EXPECT_TRUE(soxi_passes(file)) << file;
}

// "*98" and an auto attendant's name, with "manivr" on it, records its
// announcement into "wavfile".
TEST_F(starcode_dialog_phone, auto_attendant_announcement) {
    ASSERT_NO_FATAL_FAILURE(start());
    dial_keyed("*98700", {{2000, {pound, 2}}});
    const std::string file = "recordings/att" + std::to_string(attendant_700) + ".wav";
    EXPECT_EQ(stored("attendants", attendant_700_row, "wavfile"), file)
        << server.lines_with("annoucement");
    EXPECT_TRUE(soxi_passes(file)) << file;
}

TEST_F(starcode_dialog_phone, auto_attendant_announcement_needs_manivr) {
    rights_of_201 = {"redir"};
    ASSERT_NO_FATAL_FAILURE(start());
    dial("*98700");
    EXPECT_EQ(stored("attendants", attendant_700_row, "wavfile"), "");
    EXPECT_NE(server.lines_with("manivr").find("Extension 201 does not have the \"manivr\" permission to record "
                                               "audio for 700"),
              std::string::npos)
        << server.lines_with("annoucement");
}

// "*58" plays the newest unlistened recording first; "#" while it plays
// marks it listened and plays the next older, which the hang-up cuts short
// (it stays unlistened).  The next "*58" plays that one to its end, marks
// it and ends with the end prompt.
TEST_F(starcode_dialog_phone, recording_player_plays_newest_first_and_marks_them) {
    rights_of_201 = {"playrec"};
    ASSERT_NO_FATAL_FAILURE(start(recording_rows));
    dial_keyed("*58", {{2500, {pound}}}, "  <pause milliseconds=\"1500\"/>\n" + ext_caller_bye("3"));
    const std::string played = server.lines_with("Play recordings/");
    const size_t newer = played.find("Play recordings/newer.wav"), older = played.find("Play recordings/older.wav");
    EXPECT_TRUE(newer != std::string::npos && older != std::string::npos && newer < older) << played;
    EXPECT_EQ(server.log_count_within("Play recordings/newer.wav", 10, 1), 1) << played;
    EXPECT_EQ(listened_marks(), std::make_pair(std::string(), std::string("r"))) << played;
    // Each recording played enters its access list: the account and the
    // phone's address.
    const auto [older_log, newer_log] = recording_columns("l");
    for (const std::string& log : {older_log, newer_log}) {
        EXPECT_EQ(log.rfind("[{\"time\":", 0), 0u) << log;
        EXPECT_NE(log.find("\"user\":\"201\""), std::string::npos) << log;
        EXPECT_NE(log.find("127.0.0.1:"), std::string::npos) << log;
    }
    ASSERT_TRUE(server.restart()) << case_file_text(server.dir + "/server.log");
    // The menu and the 3 s recording take about 6.5 s; the end prompt then
    // repeats with 5 s of silence until the caller hangs up, so the caller
    // stays 12 s: a busy machine's prompts start later.
    dial_keyed("*58", {}, "  <pause milliseconds=\"12000\"/>\n" + ext_caller_bye("3"));
    EXPECT_NE(server.lines_with("mb_end_of_message.wav").find("Play "), std::string::npos)
        << server.lines_with("Play ");
    EXPECT_EQ(listened_marks(), std::make_pair(std::string("r"), std::string("r"))) << server.lines_with("Play ");
}

// Without "playrec" or "manrec" the code says so and plays nothing; the
// recordings of another account need the right on it and recording
// enabled in the domain.
TEST_F(starcode_dialog_phone, recording_player_needs_its_permission) {
    rights_of_201 = {"redir"};
    ASSERT_NO_FATAL_FAILURE(start(recording_rows));
    dial("*58");
    EXPECT_NE(server.lines_with("ex_permission.wav").find("Play "), std::string::npos) << server.lines_with("Play ");
    EXPECT_EQ(server.log_count("Play recordings/"), 0);
    EXPECT_EQ(listened_marks(), std::make_pair(std::string(), std::string()));
}

// The front desk with "cleanup" on a hotel room sets the room's wake-up
// time with "*62" and the room's number; its own stays unset.
TEST_F(starcode_dialog_phone, front_desk_sets_a_rooms_wakeup) {
    rights_of_201 = {"cleanup"};
    ASSERT_NO_FATAL_FAILURE(start(hotel_rows));
    dial("*62202", {7, 3, 0});
    EXPECT_EQ(setting("wakeup", "secret202"), "7:30") << server.lines_with("star code");
    EXPECT_EQ(setting("wakeup"), "");
}

TEST_F(starcode_dialog_phone, front_desk_needs_cleanup_on_the_room) {
    rights_of_201 = {"redir"};
    ASSERT_NO_FATAL_FAILURE(start(hotel_rows));
    dial("*62202", {7, 3, 0});
    EXPECT_EQ(setting("wakeup", "secret202"), "") << server.lines_with("star code");
    EXPECT_NE(server.lines_with("code_unavailable.wav").find("Play "), std::string::npos) << server.lines_with("Play ");
}

// The call-me menu ("*54") with no parked call, one key after another in
// calls of their own: "3" the own mailbox as its owner (no PIN: the name
// is asked for), "4" the auto attendant, "5" the call-back list where "2"
// moves the current entry to the end and "3" deletes it, "6" the credit.
TEST_F(starcode_dialog_phone, callme_menu_without_parked_calls) {
    ASSERT_NO_FATAL_FAILURE(start(callme_rows));
    struct step {
        std::vector<int> keys;
        const char* log_text;
        const char* callback_list;
    };
    const step steps[] = {
        {{3}, "Play audio_en/mb_no_name_ask1.wav", "203 202"},
        {{4}, "Go to first auto attendant 700", "203 202"},
        {{5, 2}, "Play audio_en/aa_call_next.wav", "202 203"},
        {{5, 3}, "Play audio_en/aa_call_next.wav", "203"},
        {{6}, "Play audio_en/ex_your_credit.wav", "203"},
    };
    for (const step& s : steps) {
        const int before = server.log_count(s.log_text);
        dial_keyed("*54", {{1500, s.keys}}, taken_or_caller_bye);
        EXPECT_GT(server.log_count(s.log_text), before) << s.keys.front() << ": " << server.lines_with("Play ");
        EXPECT_EQ(setting("callback"), s.callback_list)
            << s.keys.front() << ": " << server.lines_with("DTMF");
    }
}

// The call-me menu ("*54") with no call parked, key 1: direct inward
// system access.  Where the domain trusts caller IDs the number step
// follows at once: 201 keys 5650123 and "#", and the call goes out through
// the trunk to the far end (sipp), which answers and takes 201's hang-up.
// Elsewhere the PIN step asks for 201's mailbox PIN first: a wrong PIN is
// answered "wrong PIN, try again" and sends nothing out; the right one
// leads to the number step and the same call out.  The far end sees 201
// at the domain in the From (the trunk registers nowhere).
TEST_F(starcode_dialog_phone, callme_key_1_starts_system_access_by_pin_or_number) {
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "caller IDs trusted" : "PIN asked");
        access_trusts_caller_id = trusted;
        far_end_port = sipp_ports + 1;
        ASSERT_NO_FATAL_FAILURE(start(system_access_rows));
        const std::string far_end = sipp_scenario("far_end", R"(  <recv request="INVITE"/>
)" + sipp_answered_with(send_response({.status = "200 OK",
                                        .to_tag = "far",
                                        .headers = "[last_Record-Route:]\n" + sipp_contact("far"),
                                        .sdp = sipp_sdp("- 2 2", sipp_pcmu_audio)})) +
                                                                sipp_bye_taken());
        std::ofstream("far_end.xml") << far_end;
        for (const char* file : {"far_end_errors.log", "far_end_messages.log"}) std::remove(file);
        peer_process far;
        ASSERT_TRUE(far.start({"sipp", "-sf", "far_end.xml", "-m", "1", "-t", "u1", "-i", "127.0.0.1", "-p",
                               std::to_string(far_end_port), "-mp", std::to_string(sipp_ports + 8), "-nostdin",
                               "-timeout", "90s", "-trace_err", "-error_file", "far_end_errors.log", "-trace_msg",
                               "-message_file", "far_end_messages.log"},
                              "far_end.out"));
        // (A second of audio before the 1: a capture's first key carries
        // the stamp of every capture's first, and a key whose stamp is that
        // of the key just before reads as its repeat.)
        std::vector<key_batch> batches = {{500, {-1, 1}}};
        if (!trusted) batches.insert(batches.end(), {{2500, {9, 7, 5, 3}}, {3000, {2, 4, 6, 8}}});
        batches.push_back({3000, {5, 6, 5, 0, 1, 2, 3, pound}});
        dial_keyed("*54", batches, "  <pause milliseconds=\"4000\"/>\n" + ext_caller_bye("3"));
        for (int n = 0; n < 300 && far.running(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(far.running()) << "the far end's call ended" << case_file_text("far_end_messages.log");
        const std::string reached = case_file_text("far_end_messages.log");
        EXPECT_EQ(text_count(reached, "INVITE sip:"), 1) << reached << server.call_lines();
        EXPECT_NE(reached.find("5650123"), std::string::npos) << reached;
        // The trunk registers nowhere: the caller is named at the domain.
        const size_t from = reached.find("\nFrom: ");
        const std::string from_line =
            from == std::string::npos ? std::string() : reached.substr(from + 1, reached.find('\n', from + 1) - from - 1);
        EXPECT_NE(from_line.find("<sip:201@pbx.example>"), std::string::npos) << from_line << reached;
        EXPECT_EQ(case_file_text("far_end_errors.log"), "") << reached;
        EXPECT_EQ(server.log_count("Play audio_en/ex_enter_access_code.wav") > 0, !trusted)
            << server.lines_with("Play ");
        EXPECT_EQ(server.log_count("Play audio_en/ex_wrong_pin_try_again.wav") > 0, !trusted)
            << server.lines_with("Play ");
        EXPECT_GT(server.log_count("Play audio_en/ex_enter_number.wav"), 0) << server.lines_with("Play ");
        far.stop();
        server.stop();
    }
}

// "*58" and another extension: 201 with "playrec" on it hears its
// recordings only where the domain enables recording.
TEST_F(starcode_dialog_phone, recording_player_of_another_extension) {
    rights_of_201 = {"playrec"};
    recording_owner = "202";
    for (bool enabled : {false, true}) {
        recording_enabled = enabled;
        ASSERT_NO_FATAL_FAILURE(start(recording_rows));
        dial_keyed("*58202", {}, taken_or_caller_bye);
        EXPECT_EQ(server.log_count("Play recordings/newer.wav"), enabled ? 1 : 0) << server.lines_with("Play ");
        EXPECT_EQ(server.log_count("ex_permission.wav"), enabled ? 0 : 1) << server.lines_with("Play ");
        server.stop();
    }
}

}  // namespace
