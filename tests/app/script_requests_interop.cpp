// The start-up hook once, and scripts answering web requests in the
// server program, over verified HTTPS with curl: the billing script for the domain billing resource (the
// action asked, status 200 answered with the body, any other status 404),
// the statistics script for an agent's question (answered once; an id
// given as text answers nothing), the guest login answered once by
// guestLoginCallback, the app interface of a desk phone (curl with its
// Basic credentials), the OAuth code and softphone setting events of
// stored settings, the system administrator's invoice runs (the billed
// calls kept after a script error, handed over again by the next run and
// gone after it succeeded), and the agent group's report e-mail in the
// "charts" format for a week handed to "emails.js".
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "accounts/user_creation.h"
#include "core/clock.h"
#include "core/time_zone.h"
#include "db/disk_table.h"
#include "rest_over_https.h"
#include "web/files/web_file_store.h"

namespace {

void store(const char* name, const char* text) { store_system_file(str(name), str(text), access_tier::super_admin); }

// The month the invoice runs bill ("YYYY-MM" in the domain's time zone).
std::string billed_month;

// The domain's billing plan and two calls billed this month.
void billed_calls(int32_t domain) {
    db_table& plans = memory_table(table_id::billcfg);
    const int32_t plan = plans.new_row(false);
    plans.set(plan, str("name"), str("basic"), db_write::notify);
    memory_table(table_id::domains).set(domain, str("bill_plan"), str(plan, 0), db_write::notify);
    const local_time today = get_localtime3(static_cast<uint32_t>(now_ms() / 1000), domain_timezone(domain));
    char month[8];
    snprintf(month, sizeof month, "%04d-%02d", today.year, today.month);
    billed_month = month;
    disk_table& billed = disk_table_of(table_id::billcdr);
    for (int minutes : {2, 3}) {
        const int row = billed.new_row(false);
        billed.set(row, str("d"), str(domain, 0), false);
        billed.set(row, str("y"), str(today.year * 100 + today.month, 0), false);
        billed.set(row, str("t"), str("local"), false);
        billed.set(row, str("m"), str(minutes, 0), false);
        billed.set(row, str("c"), str("0.5"), false);
        billed.set(row, str("r"), str("0.1"), true);
    }
}

// "boss" administers "pbx.example"; 41 has a web password; the agent
// group 700 sends its report as charts.
void request_rows(int32_t domain, int32_t, int32_t a41) {
    add_admin_row("boss", domain, "boss-pw");
    billed_calls(domain);
    const int32_t group = create_user(domain, 0, {str("700")}, str("acds"), true, false).to_int();
    const int32_t queue = memory_table(table_id::acds).new_row(false);
    memory_table(table_id::acds).set(queue, str("display"), str("Sales"), db_write::notify);
    memory_table(table_id::users).set(group, str("id"), str(queue, 0), db_write::notify);
    memory_table(table_id::users).set(group, str("cdr_as_att"), str("charts"), db_write::notify);
    store("emails.js",
          "system.emails = {\n"
          "  acdstat: function (domain, group, to, days, period) {\n"
          "    console.log(1, 'ACDSTAT ' + JSON.stringify([domain, group, to, days, period]));\n"
          "  }\n"
          "};\n");
    db_table& macs = memory_table(table_id::macs);
    const int32_t phone = macs.new_row(false);
    macs.set(phone, str("adr"), str("0004F2ABCDEF"), db_write::none);
    macs.set(phone, str("pass"), str("phone-pw"), db_write::none);
    macs.set(phone, str("user"), str(a41, 0), db_write::notify);
    store("app.js",
          "system.app = function (r) {\n"
          "  console.log(1, 'APP ' + r.method + ' ' + r.path + ' ' + r.username);\n"
          "  return eval('(' + r.body + ')');\n"
          "};\n");
    set_extension_column(a41, "web_pass", "web-41");
    store("manifest.json", "{\"events.js\":1}");
    store("pbxinit.js", "system.pbxInit = function () { console.log(1, 'PBX INIT ran'); };");
    store("events.js",
          "system.emit = function (e, d) {\n"
          "  console.log(1, 'EVENT ' + e + ' ' + JSON.stringify(d));\n"
          "  if (e !== 'guest-login') return;\n"
          "  system.setTimeout(function () { system.guestLoginCallback(d.id, '{\"guest\":\"welcome\"}'); }, 100);\n"
          "  system.setTimeout(function () { system.guestLoginCallback(d.id, '{\"guest\":\"again\"}'); }, 200);\n"
          "};\n");
    store("billing.js",
          "var runs = 0;\n"
          "system.bill = function (r) {\n"
          "  if (r.action === 'month') {\n"
          "    console.log(1, 'MONTH ' + (++runs) + ' ' + JSON.stringify(r.minutes));\n"
          "    if (runs === 1) throw new Error('no invoice');\n"
          "    r.callback(r.id, 200, '{\"invoiced\":' + runs + '}');\n"
          "    return;\n"
          "  }\n"
          "  console.log(1, 'BILL ' + JSON.stringify(r));\n"
          "  var status = r.action === 'fail' ? 500 : 200;\n"
          "  system.setTimeout(function () { r.callback(r.id, status, '{\"credit\":5}'); }, 50);\n"
          "};\n");
    store("stats.js",
          "system.getAcdInfo = function (r, callback) {\n"
          "  console.log(1, 'ACD ' + JSON.stringify(r));\n"
          "  callback(String(r.id), '[\"text id\"]');\n"
          "  callback(r.id, '[\"answer\"]');\n"
          "  callback(r.id, '[\"second\"]');\n"
          "};\n");
}

class script_requests : public rest_over_https {};

}  // namespace

TEST_F(script_requests, scripts_answer_waiting_requests_once) {
    ASSERT_NO_FATAL_FAILURE(start_server("script_requests", request_rows, "<log_event_script>5</log_event_script>"));
    EXPECT_EQ(server.log_count_within("PBX INIT ran", 5), 1) << "the start-up hook runs once";
    ASSERT_EQ(log_in("boss", "boss@pbx.example", "boss-pw").size(), 22u);
    ASSERT_EQ(log_in("u41", "41@pbx.example", "web-41").size(), 22u);

    // Billing: GET asks "retrieve" without "json", POST "update" by default.
    const std::string billing = "/rest/domain/pbx.example/billing";
    EXPECT_EQ(as("boss", "GET", billing), "{\"credit\":5}");
    EXPECT_EQ(as("boss", "POST", billing, "{\"a\":1}"), "{\"credit\":5}");
    EXPECT_EQ(status("boss", "POST", billing + "?action=fail", "{}"), "404 0");
    EXPECT_EQ(server.log_count_within("BILL ", 5), 3);
    const std::string bills = server.lines_with("BILL ");
    for (const char* asked : {",\"domain\":\"pbx.example\",\"action\":\"retrieve\"}",
                              ",\"domain\":\"pbx.example\",\"action\":\"update\",\"json\":\"{\\\"a\\\":1}\"}",
                              "\"action\":\"fail\",\"json\":\"{}\"}"})
        EXPECT_NE(bills.find(asked), std::string::npos) << asked << "\n" << bills;

    // An agent's question for the statistics script: answered once.
    EXPECT_EQ(as("u41", "GET", "/rest/user/41@pbx.example/acdinfo?info=other"), "[\"answer\"]");
    // The script's line may reach the log after the answer.
    EXPECT_GE(server.log_count_within("\"data\":\"info=other\"}", 10), 1) << server.lines_with("ACD ");

    // The guest login waits for the script's callback; its second call
    // finds nobody waiting.
    EXPECT_EQ(run_command(curl("guest") + "-X POST --data '{\"guest\":1}' " + url("/rest/system/guestlogin")),
              "{\"guest\":\"welcome\"}");
    EXPECT_GE(server.log_count_within("EVENT guest-login ", 5), 1);
    EXPECT_NE(server.lines_with("EVENT guest-login ").find("\"data\":\"{\\\"guest\\\":1}\"}"), std::string::npos)
        << server.lines_with("EVENT guest-login ");

    // The app interface of the desk phone: the script's code and reason,
    // kept well-formed.
    const std::string phone =
        "timeout 60 curl -s -u 0004F2ABCDEF:phone-pw -A 'Polycom/5.9 0004F2ABCDEF' -o /dev/null "
        "-w '%{http_code} %{content_type}' --cacert " +
        server.dir + "/root_ca.pem --resolve localhost:" + std::to_string(https_port) + ":127.0.0.1 --data-binary @" +
        server.dir + "/answer.txt " + url("/app/menu");
    const struct {
        const char* answer;
        const char* seen;
    } apps[] = {
        {"{body: 'x'}", "200 "},
        {"{code: 404}", "404 "},
        {"{code: 302, 'content-type': 'text/xml', body: '<a/>'}", "302 text/xml"},
        {"{code: 1000}", "500 "},
        {"{explanation: 'Ok\\r\\nX-Evil: 1', 'content-type': 'text/xml'}", "500 "},
    };
    for (const auto& a : apps) {
        std::ofstream(server.dir + "/answer.txt") << a.answer;
        EXPECT_EQ(run_command(phone), a.seen) << a.answer;
    }
    EXPECT_EQ(run_command("timeout 60 curl -s -A 'Polycom/5.9 0004F2ABCDEF' -o /dev/null -w '%{http_code}' --cacert " +
                          server.dir + "/root_ca.pem --resolve localhost:" + std::to_string(https_port) +
                          ":127.0.0.1 " + url("/app/menu")),
              "401");
    EXPECT_NE(server.lines_with("APP POST /app/menu 0004F2ABCDEF").size(), 0u) << server.lines_with("APP ");

    // Stored settings that scripts hear of, with the ids as numbers.
    EXPECT_EQ(as("u41", "POST", "/rest/domain/pbx.example/account/41/user_settings",
                 R"({"table":"users","settings":[{"name":"zoho_oauth_code","value":"code-41"}]})"),
              "{}");
    EXPECT_EQ(as("boss", "POST", "/rest/domain/pbx.example/user_settings/41", R"({"counterpath":"cp-on"})"), "{}");
    EXPECT_EQ(server.log_count_within("EVENT counterpath ", 5), 1);
    EXPECT_EQ(server.log_count_within("EVENT zoho-oauth-code ", 5), 1);
    const std::string oauth = server.lines_with("EVENT zoho-oauth-code ");
    EXPECT_NE(oauth.find(R"(EVENT zoho-oauth-code {"user":)"), std::string::npos) << oauth;
    EXPECT_NE(oauth.find(R"(,"domain":1,"authdata":"code-41"})"), std::string::npos) << oauth;
    const std::string softphone = server.lines_with("EVENT counterpath ");
    EXPECT_NE(softphone.find(R"(,"domain":1,"data":"cp-on"})"), std::string::npos) << softphone;

    // Invoice runs: the script's error answers 404 and keeps the billed
    // calls, which the next run hands over again; once that run succeeded
    // they are gone.
    ASSERT_EQ(log_in_super("super").size(), 22u);
    const std::string invoice = "/rest/system/billing?domain=pbx.example";
    EXPECT_EQ(status("super", "GET", invoice), "404 0");
    EXPECT_EQ(server.log_count_within("Billed calls of pbx.example for " + billed_month +
                                          " kept: the billing script failed",
                                      5),
              1)
        << server.lines_with("Billed calls");
    EXPECT_EQ(as("super", "GET", invoice), "{\"invoiced\":2}");
    EXPECT_EQ(as("super", "GET", invoice), "{\"invoiced\":3}");
    EXPECT_GE(server.log_count_within("MONTH 3 ", 5), 1);
    const std::string months = server.lines_with("MONTH ");
    for (const char* run : {"MONTH 1 [{\"name\":\"local\",\"minutes\":5,\"cost\":1,\"rate\":\"0.1\"}]",
                            "MONTH 2 [{\"name\":\"local\",\"minutes\":5,\"cost\":1,\"rate\":\"0.1\"}]",
                            "MONTH 3 []"})
        EXPECT_NE(months.find(run), std::string::npos) << run << "\n" << months;

    // The agent group's report for a week in the "charts" format goes to
    // the script with the period's days and name.
    const std::string report = "/rest/acd/700@pbx.example/email/a@example.com;b@example.com/7";
    EXPECT_EQ(as("boss", "GET", report), "true") << status("boss", "GET", report);
    EXPECT_EQ(server.log_count_within("ACDSTAT ", 5), 1);
    EXPECT_NE(server.lines_with("ACDSTAT ").find(R"(,"a@example.com;b@example.com",7,"week"])"), std::string::npos)
        << server.lines_with("ACDSTAT ");
    EXPECT_NE(server.lines_with("ACDSTAT ").find("ACDSTAT [1,"), std::string::npos) << server.lines_with("ACDSTAT ");
}
