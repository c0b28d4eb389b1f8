// The agent-group resources of the running server program over verified
// HTTPS with curl: "pbx.example" has the agent groups 500 (agents 40 and
// 41, a minimum staff of one, "Sales"), 510 (agent 41) and the disabled
// 520 (agent 40, no display), the extensions 42 (holding "acd") and 43
// (unrelated), and the administrator "boss"; "other.example" has its own
// group 600 and the administrator "bob".  baresip registers 40 and 41 and
// answers at once; sipp as 43 calls group 500.
//  - Agent login: an agent logs itself in and out (a "login" that is no
//    JSON truth value changes nothing, another "extension" without the
//    right logs the caller itself, the minimum staff keeps the last agent
//    in), a manager logs another agent out, the domain administrator logs
//    an agent out of every group; other users and other domains are
//    refused.
//  - A real queue call answered by 40: the group's current calls while it
//    lasts, then its record in the group's list, the day's statistics and
//    40's own count and page, with the call's Call-ID.
//  - The agents' views of their groups and the wallboards.
//  - The outbound list's POST, GET and refused PUT.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/group_rows.h"
#include "agent_group_fixture.h"
#include "core/json.h"
#include "rest_over_https.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int32_t& group_500() {
    static int32_t id = 0;
    return id;
}

int32_t agent_group_of(int32_t domain, const char* name, const char* agents, const char* display) {
    int32_t row = 0;
    int32_t group = kind_account(domain, name, "acds", row);
    db_table& acds = memory_table(table_id::acds);
    acds.set(row, str("display"), str(display), db_write::none);
    acds.set(row, str("all_agents"), str(agents), db_write::notify);
    return group;
}

void agent_rows(int32_t domain, int32_t a40, int32_t a41) {
    int32_t a42 = real_call_extension(domain, "42", "secret42");
    int32_t a43 = real_call_extension(domain, "43", "secret43");
    set_extension_column(a40, "web_pass", "web-40");
    set_extension_column(a41, "web_pass", "web-41");
    set_extension_column(a42, "web_pass", "web-42");
    set_extension_column(a43, "web_pass", "web-43");
    group_500() = agent_group_of(domain, "500", "40 41", "Sales");
    memory_table(table_id::acds)
        .set(memory_table(table_id::users).get(group_500(), str("id")).to_int(), str("minstaff"), str("1"),
             db_write::notify);
    agent_group_of(domain, "510", "41", "Support");
    int32_t disabled = agent_group_of(domain, "520", "40", "");
    memory_table(table_id::users).set(disabled, str("disabled"), str("true"), db_write::notify);
    // 40 starts logged out of 500.
    set_extension_column(a40, "loggedout", std::to_string(group_500()));
    id_set managers;
    managers.insert(a42);
    new_public_group(domain, str("managers"), str("acd"), managers);
    add_admin_row("boss", domain, "boss-pw");
    create_domain({str("other.example")});
    int32_t other = find_domain_exact(str("other.example"));
    agent_group_of(other, "600", "*", "");
    add_admin_row("bob", other, "bob-pw");
}

class agent_rest : public rest_over_https {
protected:
    std::string login_path(const char* account, const char* query = "") const {
        return std::string("/rest/domain/pbx.example/account/") + account + "/acd_login" + query;
    }
    // Whether the extension is logged into 500, as the domain
    // administrator reads it.
    bool logged_in(const char* account) const {
        return has(as("boss", "GET", login_path(account, "?group=500")), "\"loggedin\":true");
    }
};

}  // namespace

TEST_F(agent_rest, agents_log_in_take_a_call_and_are_seen) {
    if (run_command("command -v sipp").empty()) GTEST_FAIL() << "sipp is not installed";
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    ASSERT_NO_FATAL_FAILURE(start_server("agent_rest", agent_rows));
    for (const char* who : {"40", "41", "42", "43"})
        ASSERT_EQ(log_in(who, std::string(who) + "@pbx.example", std::string("web-") + who).size(), 22u) << who;
    ASSERT_EQ(log_in("boss", "boss@pbx.example", "boss-pw").size(), 22u);
    ASSERT_EQ(log_in("bob", "bob@other.example", "bob-pw").size(), 22u);

    // ---- Agent login ----
    const std::string own = login_path("40", "?group=500");
    EXPECT_FALSE(logged_in("40"));
    EXPECT_EQ(as("40", "POST", own, "{\"login\":true}"), "true");
    std::string shown = as("40", "GET", own);
    EXPECT_TRUE(has(shown, "{\"loggedin\":true,\"account\":\"40\",")) << shown;
    EXPECT_TRUE(has(shown, "\"active\":\"true\",\"acd\":\"500\",\"reason\":\"login\"}")) << shown;
    EXPECT_EQ(as("40", "PUT", own, "{\"login\":\"false\"}"), "false");
    EXPECT_TRUE(logged_in("40"));
    // The manager logs 41 out; 40 naming 41 logs only itself back in.
    EXPECT_EQ(as("42", "POST", login_path("41", "?group=500"), "{\"login\":false}"), "true");
    EXPECT_FALSE(logged_in("41"));
    EXPECT_EQ(as("boss", "POST", own, "{\"login\":false}"), "true");
    EXPECT_FALSE(logged_in("40"));
    EXPECT_EQ(as("40", "POST", own, "{\"login\":true,\"extension\":\"41\"}"), "true");
    EXPECT_TRUE(logged_in("40"));
    EXPECT_FALSE(logged_in("41"));
    // The last agent of 500 may not leave by itself, yet hears "true".
    EXPECT_EQ(as("40", "POST", own, "{\"login\":false}"), "true");
    EXPECT_TRUE(logged_in("40"));
    // The administrator takes 40 out of every group.
    EXPECT_EQ(as("boss", "POST", login_path("40"), "{\"login\":false}"), "true");
    EXPECT_FALSE(logged_in("40"));
    EXPECT_EQ(status("41", "GET", own), "403 0");
    EXPECT_EQ(status("41", "POST", own, "{\"login\":true}"), "403 0");
    EXPECT_EQ(status("bob", "GET", own), "403 0");
    EXPECT_EQ(status("boss", "DELETE", own), "404 0");
    EXPECT_EQ(as("boss", "POST", own, "{\"login\":true}"), "true");

    // ---- Views ----
    const std::string info = "/rest/user/40@pbx.example/acdinfo";
    EXPECT_EQ(as("40", "GET", info + "?info=groups"), "[{\"display\":\"Sales\",\"name\":\"500\"}]");
    EXPECT_EQ(as("43", "GET", "/rest/user/43@pbx.example/acdinfo?info=groups"), "[]");
    EXPECT_EQ(as("40", "GET", info + "?info=agents&group=500"),
              "{\"agents\":[{\"account\":\"40\",\"login\":true,\"name\":\"40\"},{\"account\":\"41\",\"login\":false,"
              "\"name\":\"41\"}],\"managers\":[\"42\"]}");
    EXPECT_EQ(as("40", "GET", info + "?info=agents&group=43"), "{\"agents\":[],\"managers\":[]}");
    EXPECT_EQ(as("40", "GET", info + "?info=wait&group=43"), "{\"waittime\":0,\"waiting\":0}");
    EXPECT_EQ(status("40", "GET", info + "?info=other"), "404 0");
    EXPECT_EQ(status("41", "GET", info + "?info=groups"), "403 0");

    // ---- Wallboards ----
    const std::string boards = "/rest/user/40@pbx.example/wallboard";
    EXPECT_EQ(as("40", "GET", boards),
              "[{\"display\":\"Sales\",\"name\":\"500\"},{\"display\":\"\",\"name\":\"520\"}]");
    std::string board = as("40", "GET", boards + "/500");
    ASSERT_EQ(board.rfind("{\"acds\":{", 0), 0u) << board;
    EXPECT_EQ(as("40", "GET", boards + "/500,510"), board);
    EXPECT_EQ(as("40", "GET", boards + "/500,500"), board);
    EXPECT_EQ(status("40", "GET", boards + "/510"), "404 0");
    EXPECT_EQ(server.times_logged("REST: Unsupported call for domain admins"), 1);
    EXPECT_EQ(as("boss", "GET", "/rest/acd/500@pbx.example/wallboard").rfind("{\"acds\":{", 0), 0u);
    EXPECT_EQ(status("40", "GET", "/rest/acd/500@pbx.example/wallboard"), "403 0");
    EXPECT_EQ(status("bob", "GET", "/rest/acd/500@pbx.example/wallboard"), "403 0");

    // ---- A real call: 43 to 500, answered by 40, hung up after 3 s ----
    peer_process p40, p41;
    ASSERT_NO_FATAL_FAILURE(start_phone(p40, 0, "40", "auto", 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(p41, 1, "41", "auto", 60));
    std::string scenario = answered_caller("3000");
    for (size_t at = scenario.find("40@"); at != std::string::npos; at = scenario.find("40@", at + 3))
        scenario.replace(at, 3, "43@");
    FILE* caller = start_sipp("caller", "43", "500@pbx.example", ext_to(scenario, "500"));
    const std::string calls = "/rest/user/42@pbx.example/acdcalls?acd=500";
    std::string during;
    for (int n = 0; n < 50 && !has(during, "\"calls\":[{"); ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        during = as("42", "GET", calls);
    }
    EXPECT_TRUE(has(during, "\"calls\":[{")) << during;
    EXPECT_EQ(status("43", "GET", "/rest/user/43@pbx.example/acdcalls?acd=500"), "403 0");
    EXPECT_EQ(status("42", "GET", "/rest/user/42@pbx.example/acdcalls?acd=600"), "403 0");
    ASSERT_EQ(sipp_finished(caller), 0) << sipp_log("caller") << phone_logs() << server.call_lines();
    ASSERT_TRUE(stored_value(server.dir, "cdri", "u", std::to_string(group_500()), 10));
    std::map<str, str> record = stored_rows(server.dir, "cdri").front();
    const std::string call_id = std::string(record[str("cid")].view());

    std::string list = as("boss", "GET", "/rest/acd/500@pbx.example/cdr");
    EXPECT_TRUE(has(list, "\"agent\":\"\\\"40\\\" <sip:40@pbx.example>\"")) << list;
    EXPECT_TRUE(has(list, "\"talk\":3,")) << list << " dt " << std::string(record[str("dt")].view());
    std::string day = std::string(record[str("ds")].view());
    std::string stats = as("boss", "GET", "/rest/acd/500@pbx.example/stat?date=" + day);
    EXPECT_TRUE(has(stats, "{\"agent\":\"40\",\"calls\":1,")) << stats;
    EXPECT_EQ(status("40", "GET", "/rest/acd/500@pbx.example/stat"), "403 0");
    const std::string records = "/rest/user/40@pbx.example/acdcdr?acd=500";
    EXPECT_EQ(as("40", "GET", records), "1");
    std::string page = as("40", "GET", records + "&page=1");
    EXPECT_EQ(page.rfind("[{\"id\":\"" + call_id + "\",\"extension\":\"40\",", 0), 0u) << page;
    EXPECT_TRUE(has(case_file_text(server.dir + "/caller_messages.log"), "Call-ID: " + call_id)) << call_id;
    EXPECT_EQ(status("43", "GET", "/rest/user/43@pbx.example/acdcdr?acd=500"), "403 0");

    // ---- The outbound list ----
    const std::string outbound = "/rest/acd/500@pbx.example/outbound";
    EXPECT_EQ(as("boss", "POST", outbound,
                 "[{\"number\":\"+49 (30) 123-45\"},{\"number\":\"+49 30 12345\"},"
                 "{\"number\":\"+1 212 555 0100\",\"name\":\"B\"}]"),
              "true");
    EXPECT_EQ(as("boss", "GET", outbound), "2");
    std::string entries = as("boss", "GET", outbound + "?page=1&size=1");
    json_value first(str(entries.c_str()));
    ASSERT_EQ(first.items().size(), 1u) << entries;
    const std::string id = std::string(first.items()[0].get_string(str("id")).view());
    EXPECT_EQ(as("boss", "POST", outbound, "[{\"id\":\"" + id + "\",\"status\":\"\"},{\"id\":" + id + "}]"), "true");
    EXPECT_EQ(as("boss", "GET", outbound), "2");
    EXPECT_EQ(as("boss", "POST", outbound, "[{\"id\":\"" + id + "\"}]"), "true");
    EXPECT_EQ(as("boss", "GET", outbound), "1");
    EXPECT_EQ(status("boss", "PUT", outbound, "[]"), "404 0");
    EXPECT_EQ(server.times_logged("REST: Unsupported call for ACD wave"), 1);
    EXPECT_EQ(status("bob", "GET", outbound), "403 0");
    EXPECT_EQ(status("40", "GET", outbound), "403 0");
}
