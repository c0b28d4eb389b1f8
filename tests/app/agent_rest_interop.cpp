// The agent-group resources of the running server program over verified
// HTTPS with curl: "pbx.example" has the agent groups 500 (agents 40 and
// 41, a minimum staff of one, "Sales"), 510 (agent 41, with call records
// on fixed days) and the disabled 520 (agent 40, no display), the
// extensions 42 (holding "acd") and 43 (unrelated), the administrator
// "boss", and a dial plan that sends every number over a gateway trunk to
// a sipp provider; "other.example" has its own group 600 (with one
// outbound entry) and the administrator "bob".  baresip registers 40 and
// 41 and answers at once; sipp as 43 calls group 500.
//  - Agent login: an agent logs itself in and out (a "login" that is no
//    JSON truth value changes nothing, another "extension" without the
//    right logs the caller itself, the minimum staff keeps the last agent
//    in), a manager logs another agent out, the domain administrator logs
//    an agent out of every group; other users and other domains are
//    refused.
//  - The agents' views of their groups and the wallboards (the same text
//    within the cache's lifetime; a disabled group still shown after a
//    restart that disables 500).
//  - Group 510's records: pages around a hidden call, the statistics over
//    three days of a leap year with their exit reasons, an agent's count
//    and shrunken page.
//  - A real queue call answered by 40: its record in the group's list, the
//    day's statistics and 40's own count and page, with the call's
//    Call-ID; then a caller waiting with no agent logged in, seen in the
//    group's current calls.
//  - The outbound list's POST, GET and refused PUT, and an entry posted
//    there dialled by the group through the trunk and answered by sipp.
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
#include "core/clock.h"
#include "core/json.h"
#include "rest_over_https.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int32_t& group_500() {
    static int32_t id = 0;
    return id;
}

// The outbound entry of group 600.
int32_t& entry_of_600() {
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

// The provider's SIP port, where the trunk sends every number.
int& provider_port() {
    static int port = 0;
    return port;
}

// Group 510's call records, oldest first: a day before the three counted,
// 40's call, 41's call that 40 missed, 40's hidden call, a caller who hung
// up waiting, 40 talking 0 ms, a deleted agent's call, and a call that 42
// and 43 missed.  Each has its "cdr" row ("n" true for the hidden one).
void record_rows(int32_t domain, int32_t group, int32_t a40, int32_t a41, const std::string& missed_by_others) {
    const struct {
        const char* day;
        int32_t agent;
        const char* talk;
        const char* idle;
        const char* reason;
        std::string missed;
    } records[] = {{"20280227", a41, "1000", "", "", ""},
                   {"20280228", a40, "60000", "5000", "", ""},
                   {"20280229", a41, "30000", "", "", std::to_string(a40)},
                   {"20280301", a40, "10000", "0", "", ""},
                   {"20280301", 0, "0", "", "hw", ""},
                   {"20280301", a40, "0", "", "rr", ""},
                   {"20280301", 9999, "5000", "", "admin", ""},
                   {"20280301", 0, "", "", "", missed_by_others}};
    disk_table& cdri = disk_table_of(table_id::cdri);
    disk_table& cdr = disk_table_of(table_id::cdr);
    int n = 0;
    for (const auto& r : records) {
        const std::string cid = "c" + std::to_string(n);
        const int32_t record = cdri.new_row(false);
        for (const auto& [column, value] : {std::pair<const char*, std::string>{"cid", cid},
                                            {"u", std::to_string(group)},
                                            {"e", r.agent ? std::to_string(r.agent) : ""},
                                            {"f", "from" + std::to_string(n)},
                                            {"t", "510"},
                                            {"s", std::to_string(1830000000 + n) + ".250"},
                                            {"ds", r.day},
                                            {"di", "1000"},
                                            {"dr", "2000"},
                                            {"dt", r.talk},
                                            {"dh", "0"},
                                            {"dl", r.idle},
                                            {"r", r.reason},
                                            {"im", r.missed}})
            cdri.set(record, str(column), str(value.c_str()), false);
        cdri.write_row(record);
        const int32_t call = cdr.new_row(false);
        cdr.set(call, str("i"), str(cid.c_str()), false);
        cdr.set(call, str("d"), str(domain, 0), false);
        cdr.set(call, str("r"), str(("0.0" + std::to_string(n)).c_str()), false);
        cdr.set(call, str("n"), str(n == 3 ? "true" : ""), false);
        cdr.write_row(call);
        ++n;
    }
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
    record_rows(domain, agent_group_of(domain, "510", "41", "Support"), a40, a41,
                std::to_string(a42) + " " + std::to_string(a43));
    const std::string provider = "127.0.0.1:" + std::to_string(provider_port());
    add_plan_over_trunk(
        domain,
        add_trunk_row(domain,
                      {{"name", "carrier"}, {"type", "gateway"}, {"outbound_proxy", provider}, {"aadr", provider}}));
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
    const int32_t foreign = agent_group_of(other, "600", "*", "");
    disk_table& outbounds = disk_table_of(table_id::outbounds);
    entry_of_600() = outbounds.new_row(false);
    outbounds.set(entry_of_600(), str("number"), str("+15550123"), false);
    outbounds.set(entry_of_600(), str("user"), str(foreign, 0), false);
    outbounds.write_row(entry_of_600());
    add_admin_row("bob", other, "bob-pw");
}

// Group 500 disabled, for a restart.
void disable_500() { memory_table(table_id::users).set(group_500(), str("disabled"), str("true"), db_write::notify); }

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
    // sipp as 43 calling group 500, answered there, hanging up `talk_ms`
    // after the answer.
    FILE* call_500(const char* name, const char* talk_ms) {
        std::string scenario = answered_caller(talk_ms);
        for (size_t at = scenario.find("40@"); at != std::string::npos; at = scenario.find("40@", at + 3))
            scenario.replace(at, 3, "43@");
        return start_sipp(name, "43", "500@pbx.example", ext_to(scenario, "500"));
    }
};

// The "from" members of a list answer, blank-separated.
std::string froms(const std::string& answer) {
    std::string out;
    for (size_t at = answer.find("\"from\":\""); at != std::string::npos; at = answer.find("\"from\":\"", at + 1))
        out += answer.substr(at + 8, answer.find('"', at + 8) - at - 8) + " ";
    return out;
}

}  // namespace

TEST_F(agent_rest, agents_log_in_take_a_call_and_are_seen) {
    if (run_command("command -v sipp").empty()) GTEST_FAIL() << "sipp is not installed";
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    provider_port() = free_port_block(phone_ports_start(), 6, 6);
    ASSERT_NE(provider_port(), 0) << "no free local ports for the provider";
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
    // Every answer holds the moment it was made: the same text twice is
    // the cached one.
    std::string board = as("40", "GET", boards + "/500");
    ASSERT_EQ(board.rfind("{\"acds\":{", 0), 0u) << board;
    EXPECT_TRUE(has(board, "\"now\":")) << board;
    EXPECT_EQ(as("40", "GET", boards + "/500"), board);
    EXPECT_EQ(as("40", "GET", boards + "/500,510"), board);
    EXPECT_EQ(as("40", "GET", boards + "/500,500"), board);
    EXPECT_EQ(status("40", "GET", boards + "/510"), "404 0");
    EXPECT_EQ(server.log_count_within("REST: Unsupported call for domain admins", 5), 1);
    EXPECT_EQ(as("boss", "GET", "/rest/acd/500@pbx.example/wallboard").rfind("{\"acds\":{", 0), 0u);
    EXPECT_EQ(status("40", "GET", "/rest/acd/500@pbx.example/wallboard"), "403 0");
    EXPECT_EQ(status("bob", "GET", "/rest/acd/500@pbx.example/wallboard"), "403 0");

    // ---- Group 510's stored records ----
    const std::string group_records = "/rest/acd/510@pbx.example/";
    const std::string records_510 = "/rest/user/42@pbx.example/acdcdr?acd=510";
    const struct {
        std::string who, path, from;
    } pages[] = {{"boss", group_records + "cdr", "from7 from6 from5 from4 from2 from1 from0 "},
                 {"boss", group_records + "cdr?size=2&page=2", "from5 from4 "},
                 {"boss", group_records + "cdr?size=2&page=3", "from2 from1 "},
                 {"42", records_510 + "&page=1&size=3", "from7 from6 from5 "},
                 {"42", records_510 + "&page=2&size=3", "from4 from2 "}};
    for (const auto& page : pages) EXPECT_EQ(froms(as(page.who, "GET", page.path)), page.from) << page.path;
    EXPECT_EQ(as("42", "GET", records_510), "7");
    EXPECT_EQ(as("42", "GET", records_510 + "&day=20280301"), "4");
    const std::string idle_agent = ",\"ivr\":0,\"ring\":0,\"talk\":0,\"hold\":0,\"idle\":{\"calls\":0,\"duration\":0}}";
    EXPECT_EQ(as("boss", "GET", group_records + "stat?date=20280301&days=3"),
              "{\"agents\":[{\"agent\":\"40\",\"calls\":1,\"missed\":1,\"ivr\":1,\"ring\":2,\"talk\":60,\"hold\":0,"
              "\"idle\":{\"calls\":1,\"duration\":5500}},"
              "{\"agent\":\"41\",\"calls\":1,\"missed\":0,\"ivr\":1,\"ring\":2,\"talk\":30,\"hold\":0,"
              "\"idle\":{\"calls\":1,\"duration\":500}},"
              "{\"agent\":\"42\",\"calls\":0,\"missed\":1" +
                  idle_agent + ",{\"agent\":\"43\",\"calls\":0,\"missed\":1" + idle_agent +
                  "],\"redirect_waiting\":0,\"redirect_ringing\":1,\"redirect_anonymous\":0,\"hangup_waiting\":1,"
                  "\"hangup_ringing\":0,\"user_interaction\":0,\"admin_interaction\":1,\"max_calls\":0,\"soap\":0,"
                  "\"other\":1}");
    EXPECT_EQ(as("boss", "GET", group_records + "stat?date=20280301&days=-1"),
              "{\"agents\":[],\"redirect_waiting\":0,\"redirect_ringing\":0,\"redirect_anonymous\":0,"
              "\"hangup_waiting\":0,\"hangup_ringing\":0,\"user_interaction\":0,\"admin_interaction\":0,"
              "\"max_calls\":0,\"soap\":0,\"other\":0}");

    // ---- A real call: 43 to 500, answered by 40, hung up after 3 s ----
    peer_process p40, p41;
    ASSERT_NO_FATAL_FAILURE(start_phone(p40, 0, "40", "auto", 120));
    ASSERT_NO_FATAL_FAILURE(start_phone(p41, 1, "41", "auto", 120));
    FILE* caller = call_500("caller", "3000");
    ASSERT_EQ(sipp_finished(caller), 0) << sipp_log("caller") << phone_logs() << server.call_lines();
    ASSERT_TRUE(stored_value(server.dir, "cdri", "u", std::to_string(group_500()), 10));
    std::map<str, str> record;
    for (auto& row : stored_rows(server.dir, "cdri"))
        if (row[str("u")] == str(group_500(), 0)) record = row;
    const std::string call_id = std::string(record[str("cid")].view());

    std::string list = as("boss", "GET", "/rest/acd/500@pbx.example/cdr");
    EXPECT_TRUE(has(list, "\"agent\":\"\\\"40\\\" <sip:40@pbx.example>\"")) << list;
    // The queue answers the caller at once, which hangs up 3 s later: the
    // segment's wait, ring, talk and hold fill the time from its start to
    // the call's end, and 40's talk the time from its answer to that end,
    // as the server stamped them (the segment's start, the call's record,
    // 40's leg row); the list gives ring and talk rounded to seconds.
    const int64_t rang = record[str("dr")].to_int64(), talked = record[str("dt")].to_int64();
    const int64_t spent = record[str("di")].to_int64() + rang + talked + record[str("dh")].to_int64();
    const auto stamp_ms = [](const str& stamp) { return static_cast<int64_t>(parse_seconds_ms(stamp)); };
    int64_t ended = 0, answered = 0;
    for (auto& row : stored_rows(server.dir, "cdr"))
        if (row[str("i")] == record[str("cid")]) ended = stamp_ms(row[str("t2")]);
    std::string legs_seen;
    for (auto& row : stored_rows(server.dir, "cdre")) {
        if (row[str("cid")] != record[str("cid")]) continue;
        for (const char* column : {"u", "o", "s", "c", "e"})
            legs_seen += std::string(column) + "=" + std::string(row[str(column)].view()) + " ";
        legs_seen += "\n";
        if (row[str("o")] == "O" && !row[str("c")].empty()) answered = stamp_ms(row[str("c")]);
    }
    ASSERT_GT(ended, 0) << "the call's record";
    ASSERT_GT(answered, 0) << "40's answered leg";
    EXPECT_NEAR(spent, ended - stamp_ms(record[str("s")]), 100) << "dr " << rang << " dt " << talked;
    EXPECT_NEAR(talked, ended - answered, 200)
        << "dr " << rang << " dt " << talked << " s " << record[str("s")].view() << " ended " << ended << "\n"
        << legs_seen << server.call_lines();
    const auto seconds = [](int64_t ms) { return std::to_string((ms + 500) / 1000); };
    EXPECT_TRUE(has(list, "\"ring\":" + seconds(rang) + ",\"talk\":" + seconds(talked) + ","))
        << list << " dr " << rang << " dt " << talked;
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

    // ---- A caller waiting with no agent logged in ----
    EXPECT_EQ(as("boss", "POST", login_path("40"), "{\"login\":false}"), "true");
    ASSERT_FALSE(logged_in("40") || logged_in("41"));
    const int rung = phone_count("40", "INVITE sip:40");
    FILE* waiting = call_500("waiting", "6000");
    const std::string calls = "/rest/user/42@pbx.example/acdcalls?acd=500";
    std::string queued;
    for (int n = 0; n < 50 && !has(queued, "\"calls\":[{"); ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        queued = as("42", "GET", calls);
    }
    EXPECT_TRUE(has(queued, "\"calls\":[{")) << queued;
    EXPECT_TRUE(has(queued, "43")) << queued;
    EXPECT_EQ(status("43", "GET", "/rest/user/43@pbx.example/acdcalls?acd=500"), "403 0");
    EXPECT_EQ(status("42", "GET", "/rest/user/42@pbx.example/acdcalls?acd=600"), "403 0");
    EXPECT_EQ(sipp_finished(waiting), 0) << sipp_log("waiting") << server.call_lines();
    EXPECT_EQ(phone_count("40", "INVITE sip:40"), rung) << phone_logs();

    // ---- The outbound list ----
    const std::string outbound = "/rest/acd/500@pbx.example/outbound";
    EXPECT_EQ(as("boss", "POST", outbound,
                 "[{\"number\":\"+49 (30) 123-45\"},{\"number\":\"+49 30 12345\"},"
                 "{\"number\":\"+1 212 555 0100\",\"name\":\"B\"}]"),
              "true");
    EXPECT_EQ(as("boss", "GET", outbound), "2");
    json_value oldest(str(as("boss", "GET", outbound + "?page=1&size=2").c_str()));
    ASSERT_EQ(oldest.items().size(), 2u);
    const std::string id = std::string(oldest.items()[0].get_string(str("id")).view());
    const std::string other_id = std::string(oldest.items()[1].get_string(str("id")).view());
    EXPECT_EQ(std::string(oldest.items()[1].get_string(str("name")).view()), "B");
    EXPECT_EQ(as("boss", "POST", outbound, "[{\"id\":\"" + id + "\",\"status\":\"\"},{\"id\":" + id + "}]"), "true");
    EXPECT_EQ(as("boss", "GET", outbound), "2");
    EXPECT_EQ(as("boss", "POST", outbound,
                 "[{\"id\":\"" + id + "\"},{\"id\":\"" + other_id + "\"},{\"id\":\"" + std::to_string(entry_of_600()) +
                     "\"}]"),
              "true");
    EXPECT_EQ(as("boss", "GET", outbound), "0");
    EXPECT_EQ(as("bob", "GET", "/rest/acd/600@other.example/outbound"), "1");
    EXPECT_EQ(status("boss", "PUT", outbound, "[]"), "404 0");
    EXPECT_EQ(server.log_count_within("REST: Unsupported call for ACD wave", 5), 1);
    EXPECT_EQ(status("bob", "GET", outbound), "403 0");
    EXPECT_EQ(status("40", "GET", outbound), "403 0");

    // The group calls a posted number up through the trunk once an agent
    // is free: the provider answers as that number, the call reaches 40.
    FILE* provider =
        start_sipp("provider", "provider", "provider",
                   sipp_answering_phone("provider", "  <pause milliseconds=\"3000\"/>\n"), "", provider_port());
    ASSERT_NE(provider, nullptr);
    for (int n = 0; n < 100 && !udp_port_bound(provider_port()); ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(as("boss", "POST", outbound, "[{\"number\":\"+49 30 7788\",\"name\":\"Lead\"}]"), "true");
    EXPECT_EQ(as("boss", "POST", login_path("40", "?group=500"), "{\"login\":true}"), "true");
    EXPECT_EQ(as("boss", "POST", "/rest/domain/pbx.example/user_settings/500",
                 "{\"callup\":\"true\",\"cuma\":\"1\",\"cumw\":\"1\"}"),
              "{}");
    EXPECT_EQ(sipp_finished(provider), 0) << sipp_log("provider") << server.call_lines();
    EXPECT_TRUE(has(case_file_text(server.dir + "/provider_messages.log"), "49307788"))
        << case_file_text(server.dir + "/provider_messages.log").substr(0, 3000);
    EXPECT_TRUE(stored_value(server.dir, "outbounds", "status", "Ok", 10)) << server.lines_with("ACD");
    EXPECT_GT(phone_count("40", "INVITE sip:40"), rung) << phone_logs();

    // ---- A disabled group stays on its agents' wallboard ----
    p40.stop();
    p41.stop();
    ASSERT_TRUE(server.restart(disable_500)) << case_file_text(server.dir + "/server.log");
    ASSERT_EQ(log_in("40", "40@pbx.example", "web-40").size(), 22u);
    EXPECT_EQ(as("40", "GET", boards),
              "[{\"display\":\"Sales\",\"name\":\"500\"},{\"display\":\"\",\"name\":\"520\"}]");
}
