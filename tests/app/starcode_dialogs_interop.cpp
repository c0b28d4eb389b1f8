// Star-code dialogs through the server program: the sipp phone of 201
// dials a code and sends RFC 2833 keys in batches; the prompts are sox
// tones the case writes.  The night redirection of hunt group 600 set by
// phone sends a call of 202 to 203's phone; the wake-up time typed on the
// keypad reaches the python3 web service through the account's and the
// domain's action URLs; a personal greeting and an auto attendant's
// announcement recorded by phone are kept (the file passes soxi) or
// deleted again.  The cases skip without sipp or sox.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/account_lookup.h"
#include "notice_peers.h"
#include "starcode_phone.h"

namespace {

// Whether 201's permission group grants "manivr" in the case.
bool manivr_granted = true;
// The accounts the rows made, and the rows in their kinds' tables.
int32_t user_201 = 0, hunt_600 = 0, hunt_600_row = 0, attendant_700 = 0, attendant_700_row = 0;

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

// An account of the kind with its row in the kind's table.
int32_t kind_account(int32_t domain, const char* name, const char* kind, int32_t& row) {
    int32_t account = create_user(domain, 0, {str(name)}, str(kind), true, false).to_int();
    // The row is written even while empty: a start drops accounts whose
    // row is missing.
    row = table_by_name(str(kind)).new_row(true);
    table_by_name(str(kind)).write_row(row, true);
    memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::notify);
    return account;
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
    hunt_600 = kind_account(domain, "600", "hunts", hunt_600_row);
    attendant_700 = kind_account(domain, "700", "attendants", attendant_700_row);
    std::vector<const char*> rights = {"redir"};
    if (manivr_granted) rights.push_back("manivr");
    grant_201(domain, rights);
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

class starcode_dialog_phone : public starcode_phone {
protected:
    void SetUp() override {
        notice_peers::web_port.clear();
        ASSERT_NO_FATAL_FAILURE(claim_peers());
        manivr_granted = true;
    }
    void start(const std::string& settings = "") { ASSERT_NO_FATAL_FAILURE(start_server(settings, dialog_rows)); }
    // A column of the stored row of that table.
    std::string stored(const char* table, int32_t row, const char* column) {
        const std::string text = case_file_text(server.dir + "/" + table + "/" + std::to_string(row) + ".xml");
        std::map<str, str> cells = parse_row_file(str(text.data(), static_cast<int>(text.size())));
        return std::string(cells[str(column)].view());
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
    EXPECT_FALSE(soxi_passes(file)) << "deleted";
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
    manivr_granted = false;
    ASSERT_NO_FATAL_FAILURE(start());
    dial("*98700");
    EXPECT_EQ(stored("attendants", attendant_700_row, "wavfile"), "");
    EXPECT_NE(server.lines_with("manivr").find("Extension 201 does not have the \"manivr\" permission to record "
                                               "audio for 700"),
              std::string::npos)
        << server.lines_with("annoucement");
}

}  // namespace
