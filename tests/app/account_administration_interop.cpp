// A domain's account administration over verified HTTPS with curl against
// the server program: the account counts by selector (with baresip phones
// of 40 and 41 registered), the lists and password rules, bulk actions on
// accounts, dial plans and trunks (and the delegation settings that hold
// domain administrators back), the settings of an auto attendant and the
// schedules of a conference, the change log with the plug-and-play window,
// the password history, the provisioning history of a phone fetched by
// curl, and what another domain's administrator and a user may not reach.
#include <gtest/gtest.h>

#include <string>

#include "accounts/domain_creation.h"
#include "deposit_files.h"
#include "rest_over_https.h"

namespace {

// The MAC address does three jobs: it is the "adr" cell of the phone's row, the user name for the
// digest login and the base name of the fetched ".cfg" file. The user agent string in the fetch
// repeats it with colons, so a change here needs the same change there.
const char* const phone_mac = "001565123441";
const char* const device_password = "deefdzt15s1g7v1v";
// Row numbers filled in by administration_rows while start() runs, so a test may build its
// "selected" lists from them only after start() has returned. They are globals because the
// callback is a plain function with no access to the fixture.
int other_plan = 0, own_plan = 0, second_plan = 0, trunk = 0;

// In "pbx.example": 40 ("Sales"), 41 (no department, labelled "Lobby"),
// 42 ("Sales", use "hotel"), 43 disabled; hunt groups 50 and 51 under a
// limit of five; conferences 72 (two schedules moderated by 40) and 73;
// "boss" administers it; a trunk and two dial plans; 41's phone by MAC.
// "other.example" with its administrator "other" and a dial plan.
void administration_rows(int32_t domain, int32_t a40, int32_t a41) {
    int32_t a42 = real_call_extension(domain, "42", "secret42");
    int32_t a43 = real_call_extension(domain, "43", "secret43");
    db_table& users = memory_table(table_id::users);
    // log_in in start() builds the password as "web-" plus the number, so these values and that
    // rule have to change together.
    for (const auto& [account, password] : {std::pair{a40, "web-40"}, {a41, "web-41"}})
        set_extension_column(account, "web_pass", password);
    users.set(a40, str("department"), str("Sales"), db_write::notify);
    users.set(a42, str("department"), str("Sales"), db_write::notify);
    // 43 sits in "Sales" but is disabled, which is what tells counting from listing: the extension
    // counts leave it out (three extensions, two of them in "Sales"), while the user list still
    // names it.
    users.set(a43, str("department"), str("Sales"), db_write::notify);
    users.set(a43, str("disabled"), str("true"), db_write::notify);
    users.set(a41, str("ename"), str("Lobby"), db_write::notify);
    // Splits the three enabled extensions into two kinds: 40 and 41 count as "full", 42 as
    // "hotel". Without it "extensions-full" would not differ from "extensions".
    set_extension_column(a42, "euse", "hotel");
    db_table& domains = memory_table(table_id::domains);
    // The two limits surface under different selectors: 5 beside "hunts" and 25 beside
    // "extensions-full", whereas plain "extensions" reports no limit.
    domains.set(domain, str("max_hunts"), str("5"), db_write::notify);
    domains.set(domain, str("max_extensions"), str("25"), db_write::notify);
    int32_t row = 0;
    kind_account(domain, "50", "hunts", row);
    kind_account(domain, "51", "hunts", row);
    // Keeps the account number of 72, since the schedules below point to their conference through
    // it in their "id" cell. 73 gets no schedule and so serves as the empty case.
    int32_t conference = kind_account(domain, "72", "conferences", row);
    kind_account(domain, "73", "conferences", row);
    // In 2100: the status sweep of the running server marks a schedule
    // whose time has passed, and these must keep the status they were
    // stored with.
    db_table& schedules = memory_table(table_id::schedules);
    // The order matters: the conference list is compared as one whole string, with "Weekly" ahead
    // of "Board".
    for (const char* name : {"Weekly", "Board"}) {
        int32_t s = schedules.new_row(false);
        for (const auto& [column, value] :
             {std::pair<const char*, std::string>{"id", std::to_string(conference)},
              {"name", name},
              {"moderator", std::to_string(a40)},
              {"start", "4102444800"},
              {"end", "4102448400"},
              {"record", "true"}})
            schedules.set(s, str(column), str(value.c_str()), db_write::none);
        // The cells above are set with db_write::none, so this call is what writes the finished
        // row.
        schedules.write_row(s, true);
    }
    add_admin_row("boss", domain, "boss-pw");
    trunk = add_trunk_row(domain, {{"name", "carrier"}, {"type", "gateway"}, {"aadr", "127.0.0.1:9"}});
    db_table& plans = memory_table(table_id::dial_plan);
    // Adds a dial plan to the given domain and returns its row number, which the bulk actions take
    // as a selection. The domain is set first without a write and the name last with
    // db_write::notify, so the row is complete when it is announced.
    auto plan = [&](int32_t in, const char* name) {
        int32_t p = plans.new_row(false);
        plans.set(p, str("domain"), str(in, 0), db_write::none);
        plans.set(p, str("name"), str(name), db_write::notify);
        return p;
    };
    own_plan = plan(domain, "own");
    second_plan = plan(domain, "second");
    db_table& macs = memory_table(table_id::macs);
    int32_t mac = macs.new_row(false);
    macs.set(mac, str("adr"), str(phone_mac), db_write::none);
    macs.set(mac, str("pass"), str(device_password), db_write::none);
    // Ties the phone to 41 by account number. The provisioning history is therefore looked up
    // under 41 later, although the fetch itself logs in with the MAC address.
    macs.set(mac, str("user"), str(a41, 0), db_write::none);
    macs.set(mac, str("domain"), str(domain, 0), db_write::notify);
    create_domain({str("other.example")});
    // The domain has to exist before this lookup, and the lookup has to come before the
    // administrator and the plan that are stored under its number.
    int32_t other = find_domain_exact(str("other.example"));
    add_admin_row("other", other, "other-pw");
    // A plan that "boss" does not own. Its number is mixed into requests of "boss" to see that it
    // is neither deleted nor left assigned.
    other_plan = plan(other, "theirs");
}

// Each test calls start() first, which fills the database, runs the server and opens the sessions.
// After that, requests name a session: "sys", "boss", "other", "u40" or "u41".
class account_administration : public rest_over_https {
protected:
    // The fatal assertions in here merely leave this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to end the test as well. The settings text is appended to the
    // server's configuration as it stands.
    void start(const std::string& settings) {
        // The port is claimed before the server starts because its number goes into the
        // configuration. It serves plain HTTP for the phone's file, while the REST requests use
        // HTTPS.
        http_port = claimed_loopback_port();
        ASSERT_NE(http_port, 0);
        ASSERT_NO_FATAL_FAILURE(start_server("account_administration", administration_rows,
                                             "<log_event_webserver>4</log_event_webserver><ip_http_port>" +
                                                 std::to_string(http_port) + "</ip_http_port>" + settings));
        // A login counts as successful when the text returned by log_in is exactly 22 characters
        // long.
        ASSERT_EQ(log_in_super("sys").size(), 22u);
        ASSERT_EQ(log_in("boss", "boss@pbx.example", "boss-pw").size(), 22u);
        ASSERT_EQ(log_in("other", "other@other.example", "other-pw").size(), 22u);
        for (const char* n : {"40", "41"})
            ASSERT_EQ(log_in(std::string("u") + n, std::string(n) + "@pbx.example", std::string("web-") + n).size(),
                      22u)
                << n << server.lines_with("login");
    }
    std::string action(const char* who, const std::string& body) const {
        return as(who, "POST", "/rest/domain/pbx.example/domain_action", body);
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    // Lets Python parse the text and compares the printed exit status, "0" for well-formed JSON.
    // The text stands between single quotes in the shell command, so it must not contain one;
    // printf with '%s' passes backslashes and percent signs on unchanged.
    static bool valid_json(const std::string& text) {
        return run_command("printf '%s' '" + text + "' | python3 -m json.tool >/dev/null 2>&1; echo $?") == "0\n";
    }
    static std::string sha256(const std::string& text) {
        // printf adds no line end, so the digest covers the text alone. sha256sum prints 64
        // hexadecimal digits followed by a file name, which the cut below removes.
        std::string out = run_command("printf '%s' '" + text + "' | sha256sum");
        return out.substr(0, 64);
    }
    int http_port = 0;
};

}  // namespace

TEST_F(account_administration, counts_lists_actions_call_objects_and_histories) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    peer_process p40, p41;
    // Both phones have to be up before the counts, because "registrations" is expected to be 2.
    ASSERT_NO_FATAL_FAILURE(start_phone(p40, 0, "40", "auto", 90));
    ASSERT_NO_FATAL_FAILURE(start_phone(p41, 1, "41", "auto", 90));

    // Counts.
    const std::string status = "/rest/domain/pbx.example/status/";
    // Each row gives a session, the selector appended to the status path and the exact answer. The
    // total of 7 is three enabled extensions, two hunt groups and two conferences. "usage" and
    // "report" depend on who asks: "boss" gets a plain count of 0, the system administrator a
    // breakdown by department. The "Lobby" in the report comes from the label of 41. The last
    // selector decodes to a name with a quotation mark, which must come back escaped.
    struct {
        const char* who;
        const char* selector;
        const char* answer;
    } counts[] = {
        {"boss", "total", R"({"total":7,"limit":false,"department":{"Sales":2}})"},
        {"boss", "extensions", R"({"extensions":3,"limit":false,"department":{"Sales":2}})"},
        {"boss", "extensions-full", R"({"extensions-full":2,"limit":25,"department":{"Sales":1}})"},
        {"boss", "extensions-hotel", R"({"extensions-hotel":1,"limit":false,"department":{"Sales":1}})"},
        {"boss", "hunts", R"({"hunts":2,"limit":5,"department":{}})"},
        {"boss", "attendants", R"({"attendants":0,"limit":false,"department":{}})"},
        {"boss", "registrations", R"({"registrations":2,"limit":false})"},
        {"boss", "usage", R"({"usage":0,"limit":false,"department":{}})"},
        {"boss", "report", R"({"report":0,"limit":false,"department":{}})"},
        {"sys", "usage", R"([{"name":"","conferences":2,"full":1,"hunts":2},{"name":"Sales","full":1,"hotel":1}])"},
        {"sys", "report", R"([{"name":"","Conference":2,"Hunt group":2,"Lobby":1}])"},
        {"boss", "a%22b", R"({"a\"b":0,"limit":false,"department":{}})"},
    };
    for (const auto& t : counts) {
        std::string got = as(t.who, "GET", status + t.selector);
        EXPECT_EQ(got, t.answer) << t.who << " " << t.selector;
        // Comparing strings does not show that the expected text itself is well formed, hence the
        // separate parse.
        EXPECT_TRUE(valid_json(got)) << got;
    }
    // A limit that is no number is refused and stored as nothing else
    // would be: the answer stays whole.
    for (const auto& [limit, answer] : {std::pair<const char*, const char*>{"", "{}"},
                                        {"5,\\\"x\\\":1", R"({"error":"not_number","name":"max_hunts"})"}}) {
        // The empty value clears the limit of 5, so the next count shows false. The second value,
        // once unescaped, reads 5,"x":1 and would add a member to the answer if it were stored and
        // printed as a bare number.
        EXPECT_EQ(as("sys", "POST", "/rest/domain/pbx.example/settings", std::string(R"({"max_hunts":")") + limit + "\"}"),
                  answer);
        EXPECT_EQ(as("boss", "GET", status + "hunts"), R"({"hunts":2,"limit":false,"department":{}})") << limit;
    }
    // Moves 42 into a department with a quotation mark in its name, leaving 40 alone in "Sales".
    // Later counts rely on this: with 40 and 41 disabled, "Sa"les" is the one department left.
    EXPECT_EQ(as("boss", "POST", "/rest/domain/pbx.example/user_settings/42", R"({"department":"Sa\"les"})"), "{}");
    std::string departments = as("boss", "GET", status + "extensions");
    EXPECT_EQ(departments, R"({"extensions":3,"limit":false,"department":{"Sa\"les":1,"Sales":1}})");
    EXPECT_TRUE(valid_json(departments)) << departments;

    // Lists and password rules.
    EXPECT_EQ(as("boss", "GET", "/rest/domain/pbx.example/system_setting/password_policy"),
              R"({"password_policy":"medium"})");
    std::string list = as("boss", "GET", "/rest/domain/pbx.example/userlist/extensions");
    // The list includes the disabled 43, unlike the counts, and leaves out 50 because a hunt group
    // is no extension.
    EXPECT_TRUE(has(list, "\"43\"")) << list;
    EXPECT_FALSE(has(list, "\"50\"")) << list;

    // Bulk actions.
    EXPECT_EQ(action("boss", "not json"), "{}");
    // The answer to an unreadable body is the same empty object as for a successful action, so the
    // log line is what tells the two apart.
    EXPECT_EQ(server.log_count_within("REST: domain action. No action found.", 5), 1);
    EXPECT_EQ(action("boss", R"({"type":"accounts","action":"disable_selected","selected":"40 41"})"), "{}");
    EXPECT_EQ(as("boss", "GET", status + "extensions"),
              R"({"extensions":1,"limit":false,"department":{"Sa\"les":1}})");
    EXPECT_EQ(action("boss", R"({"type":"accounts","action":"enable_selected","selected":"40 41"})"), "{}");
    // Read after both accounts are enabled again: disabling dropped the two registrations, and
    // enabling does not bring them back by itself.
    EXPECT_EQ(as("boss", "GET", status + "registrations"), R"({"registrations":0,"limit":false})");
    // One selection mixes a plan of this domain with one of the other domain. The answer is an
    // empty object either way, so the lists fetched next show what happened: "own" is gone,
    // "second" and "theirs" remain.
    EXPECT_EQ(action("boss", R"({"type":"dialplans","action":"delete_selected","selected":")" +
                                 std::to_string(own_plan) + " " + std::to_string(other_plan) + "\"}"),
              "{}");
    std::string plans = as("boss", "GET", "/rest/domain/pbx.example/dialplans");
    EXPECT_FALSE(has(plans, "\"own\"")) << plans;
    EXPECT_TRUE(has(plans, "\"second\"")) << plans;
    EXPECT_TRUE(has(as("other", "GET", "/rest/domain/other.example/dialplans"), "\"theirs\""));
    EXPECT_EQ(action("boss", R"({"type":"trunks","action":"delete_selected","selected":")" + std::to_string(trunk) +
                                 "\"}"),
              "{}");
    EXPECT_EQ(stored_rows(server.dir, "trunks").size(), 1u);
    const std::string settings40 = "/rest/domain/pbx.example/user_settings/40";
    // The foreign plan is tried first and second_plan last, so the settings of 40 must end up with
    // second_plan.
    for (int plan : {other_plan, second_plan})
        action("boss", R"({"type":"accounts","action":"set_dialplan","selected":"40","set_dialplan":")" +
                           std::to_string(plan) + "\"}");
    std::string s40 = as("boss", "GET", settings40);
    EXPECT_TRUE(has(s40, "\"dial_plan\":\"" + std::to_string(second_plan) + "\"")) << s40;

    // Call objects.
    EXPECT_EQ(as("boss", "POST", "/rest/domain/pbx.example/addacc", R"({"type":"attendants","account":"60"})"), "{}");
    const std::string attendant = "/rest/attendant/60@pbx.example/settings";
    std::string row = as("boss", "GET", attendant);
    EXPECT_TRUE(has(row, R"("primary":"60")")) << row;
    EXPECT_TRUE(has(row, R"(":"")")) << row;
    // The request is answered normally, yet neither member is taken over: the timeout arrives as a
    // number rather than a string and stays empty, and "primary", the account's own number, stays
    // 60.
    EXPECT_EQ(as("boss", "POST", attendant, R"({"timeout":30,"primary":"99"})"), "{}");
    row = as("boss", "GET", attendant);
    EXPECT_TRUE(has(row, R"("timeout":"")") && has(row, R"("primary":"60")")) << row;
    // The local string named status hides the fixture's method, hence this->. A body that is no
    // JSON gives 404 here, whereas domain_action answers the same case with an empty object.
    EXPECT_EQ(this->status("boss", "POST", attendant, "timeout=30"), "404 0");
    EXPECT_GE(server.log_count_within("REST: Unsupported call for attendant settings", 5), 1);
    // The moderator is stored as an account number but shown as extension 40, and the times,
    // stored as text, come out as numbers. The status is empty because both schedules lie ahead.
    EXPECT_EQ(as("boss", "GET", "/rest/conference/72@pbx.example/list"),
              R"([{"name":"Weekly","mod":"40","start":4102444800,"end":4102448400,"status":"","rec":"true"},)"
              R"({"name":"Board","mod":"40","start":4102444800,"end":4102448400,"status":"","rec":"true"}])");
    EXPECT_EQ(as("boss", "GET", "/rest/conference/73@pbx.example/list"), "[]");
    EXPECT_EQ(this->status("boss", "GET", "/rest/ivrnode/self/settings"), "404 0");

    // Change log and plug-and-play.
    const std::string pnp = "/rest/user/41@pbx.example/pnp", log = "/rest/user/41@pbx.example/log";
    // The minutes are sent as a string, which opens the window. The same number sent without
    // quotes further down has a different effect.
    EXPECT_EQ(as("u41", "POST", pnp, R"({"minutes":"15"})"), "true");
    std::string entries = as("u41", "GET", log);
    EXPECT_TRUE(has(entries, R"("src":"127.0.0.1","msg":"Open for plug and play")")) << entries;
    EXPECT_TRUE(has(entries, "\"who\":\"41")) << entries;
    list = as("boss", "GET", "/rest/domain/pbx.example/userlist/extensions");
    // The inner search starts the outer one at the entry of 41, so the value read is not that of
    // an extension listed earlier. If either text is absent, the result is npos and the assertion
    // below stops the test.
    size_t at = list.find("\"pnp\":", list.find("\"41\""));
    ASSERT_NE(at, std::string::npos) << list;
    // Skips the six characters of the key with its colon; atoi then stops at the first character
    // that is no digit.
    EXPECT_GT(std::atoi(list.c_str() + at + 6), 0) << list;
    EXPECT_EQ(as("u41", "POST", pnp, R"({"minutes":"0"})"), "true");
    EXPECT_EQ(as("u41", "POST", pnp, R"({"minutes":15})"), "true");
    entries = as("u41", "GET", log);
    // Two stops are logged: one for "0" and one for 15 sent as a bare number, which does not count
    // as a duration and so closes the window.
    EXPECT_EQ(text_count(entries, "Stop plug and play"), 2) << entries;
    EXPECT_EQ(as("u41", "DELETE", log), "true");
    EXPECT_EQ(as("u41", "GET", log), "[]");

    // Password history.
    const std::string first = "Kq7-first-Passw0rd", second = "Zx9-second-Passw0rd";
    for (const std::string& password : {first, second})
        EXPECT_EQ(as("boss", "POST", "/rest/domain/pbx.example/user_settings/41",
                     "{\"password\":\"" + password + "\"}"),
                  "{}");
    const std::string pwhist = "/rest/user/41@pbx.example/pwhist?";
    const std::string hash = sha256(first);
    std::string upper = hash;
    for (char& ch : upper) ch = static_cast<char>(toupper(ch));
    EXPECT_EQ(as("u41", "GET", pwhist + "pool=sip&hash=" + hash), "true");
    // The lookup is exact: an upper-case digest, a missing pool and an unknown pool each give
    // false, although the hash itself belongs to the first password.
    for (const std::string& query : {"pool=sip&hash=" + upper, "hash=" + hash, "pool=ftp&hash=" + hash})
        EXPECT_EQ(as("u41", "GET", pwhist + query), "false") << query;

    // Provisioning history: 41's phone fetches its file.
    std::string file = run_command("timeout 60 curl -s -H 'Host: pbx.example' -A 'Yealink SIP-T46S 66.85.0.5 "
                                   "00:15:65:12:34:41' --digest -u " +
                                   std::string(phone_mac) + ":" + device_password + " http://127.0.0.1:" +
                                   std::to_string(http_port) + "/" + phone_mac + ".cfg");
    // The Host header names the domain, since curl connects to the loopback address, and the login
    // uses the digest scheme with the phone's own password rather than a password of 41.
    ASSERT_FALSE(file.empty());
    const std::string generated = "/rest/user/41@pbx.example/generated";
    std::string history = as("boss", "GET", generated);
    EXPECT_TRUE(has(history, "\"count\":1")) << history;
    at = history.find("\"id\":");
    ASSERT_NE(at, std::string::npos) << history;
    // The stored copy is the file with its password masked.
    std::string stored = as("boss", "GET", generated + "?id=" + std::to_string(std::atoi(history.c_str() + at + 5)));
    // Comparing the first 120 characters is enough to recognise the file; the whole texts cannot
    // be equal because the password is masked in one of them.
    EXPECT_EQ(stored.substr(0, 120), file.substr(0, 120));
    // The fetched file must carry the password set last, and the stored copy must not.
    EXPECT_TRUE(has(file, "password = Zx9-second-Passw0rd") && !has(stored, "Zx9-second")) << stored;
    EXPECT_EQ(as("boss", "GET", generated + "?reset=1&id=1"), "true");
    EXPECT_TRUE(has(as("boss", "GET", generated), "\"count\":0"));
    // The user of the phone is refused too: the history is read by the domain's administrator.
    EXPECT_EQ(this->status("u41", "GET", generated), "403 0");

    // Permissions.
    const std::vector<std::string> domain_paths{
        "/rest/domain/pbx.example/status/total",          "/rest/domain/pbx.example/userlist",
        "/rest/domain/pbx.example/system_setting/password_policy", "/rest/domain/pbx.example/domain_action",
        attendant,                                         "/rest/conference/72@pbx.example/list",
        log,                                               pnp,
        pwhist + "pool=sip&hash=" + hash,                  generated};
    // Both methods are tried on each path, including those that serve just one of them, so the
    // permission has to be refused before the method is looked at; otherwise some lines would
    // begin with 404.
    for (const char* method : {"GET", "POST"})
        for (const std::string& line : statuses("other", method, domain_paths))
            EXPECT_EQ(line.substr(0, 6), "403 0 ") << "other " << method << " " << line;
    // 41 reached its own log above; here the same session is refused the domain-wide paths, the
    // attendant and the log of 42.
    for (const std::string& line :
         statuses("u41", "GET",
                  {"/rest/domain/pbx.example/status/total", "/rest/domain/pbx.example/userlist", attendant,
                   "/rest/domain/pbx.example/domain_action", "/rest/user/42@pbx.example/log"}))
        EXPECT_EQ(line.substr(0, 6), "403 0 ") << "u41 " << line;
    p40.stop();
    p41.stop();
}

// With the delegation settings off, the domain's administrator may not act
// on accounts, dial plans or trunks; the system administrator may.
TEST_F(account_administration, delegation_settings_hold_the_domain_administrator_back) {
    ASSERT_NO_FATAL_FAILURE(start("<ac_dom_admin>false</ac_dom_admin><trunk_dom_admin>false</trunk_dom_admin>"));
    const std::string path = "/rest/domain/pbx.example/domain_action";
    // 42 is enabled and in "Sales", so disabling it shows in both numbers of the answer: the
    // extensions go from three to two and the department from two to one.
    const std::string disable = R"({"type":"accounts","action":"disable_selected","selected":"42"})";
    const std::string plans = R"({"type":"dialplans","action":"delete_selected","selected":")" +
                              std::to_string(second_plan) + "\"}";
    const std::string trunks = R"({"type":"trunks","action":"disable_selected","selected":")" +
                               std::to_string(trunk) + "\"}";
    for (const std::string& body : {disable, plans, trunks})
        EXPECT_EQ(status("boss", "POST", path, body), "403 0") << body;
    // Unchanged counts show that the refused request had no effect, beyond its status of 403.
    EXPECT_EQ(as("boss", "GET", "/rest/domain/pbx.example/status/extensions"),
              R"({"extensions":3,"limit":false,"department":{"Sales":2}})");
    // Exactly the same bodies succeed for the system administrator, so the refusals came from the
    // settings and not from the form of the requests.
    for (const std::string& body : {disable, plans, trunks}) EXPECT_EQ(as("sys", "POST", path, body), "{}") << body;
    EXPECT_EQ(as("boss", "GET", "/rest/domain/pbx.example/status/extensions"),
              R"({"extensions":2,"limit":false,"department":{"Sales":1}})");
}
