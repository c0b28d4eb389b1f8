// Domain administrators set up trunks, dial plans and button templates on
// the server program, over verified HTTPS with curl: the administrator
// "chief" of "pbx.example" and "boss" of "other.example", beside the super
// administrator.  The first trunk brings the dial plan "Default" and its
// inbound number; the list, the settings with their defaults, the global
// trunk of another domain, and what neither administrator may do to the
// other's trunks, plans and phones; a button template's life.  Then the
// calls such a trunk carries, with sipp as the provider (registrar, far end
// and caller) and a baresip phone as the extension.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../baresip_console.h"
#include "../peer_process.h"
#include "accounts/domain_creation.h"
#include "billing/co_line_list.h"
#include "rest_over_https.h"

namespace {

const char* const phone_mac = "001565123456";
const char* const device_password = "devpass9k2m4q7w1";

// "chief" administers "pbx.example", "boss" "other.example"; a Yealink
// phone of 40 (web password "web-40") fetches its file with its own
// credentials.
void administration_rows(int32_t domain, int32_t a40, int32_t) {
    add_admin_row("chief", domain, "chief-pw");
    set_extension_column(a40, "web_pass", "web-40");
    db_table& macs = memory_table(table_id::macs);
    int32_t phone = macs.new_row(false);
    macs.set(phone, str("adr"), str(phone_mac), db_write::none);
    macs.set(phone, str("pass"), str(device_password), db_write::none);
    macs.set(phone, str("user"), str(a40, 0), db_write::none);
    macs.set(phone, str("domain"), str(domain, 0), db_write::notify);
    create_domain({str("other.example")});
    add_admin_row("boss", find_domain_exact(str("other.example")), "boss-pw");
}

class trunk_administration : public rest_over_https {
protected:
    // Each case in a directory of its own name.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            start_server(testing::UnitTest::GetInstance()->current_test_info()->name(), administration_rows));
    }
    static std::string json_string(const std::string& answer) {
        return answer.size() >= 2 && answer.front() == '"' ? answer.substr(1, answer.size() - 2) : answer;
    }
    // Whether `text` holds `part`, with the text in the failure message.
    static testing::AssertionResult holds(const std::string& text, const std::string& part) {
        if (text.find(part) != std::string::npos) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no " << part << " in " << text;
    }
    static size_t count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    // The phone's fetch of its file over HTTPS with its device credentials.
    std::string phone_file() const {
        std::string port = std::to_string(https_port);
        return run_command("timeout 60 curl -s --cacert " + server.dir + "/root_ca.pem --resolve localhost:" + port +
                           ":127.0.0.1 -H 'Host: pbx.example' -A 'Yealink SIP-T46S 66.85.0.5 00:15:65:12:34:56' "
                           "--digest -u " + std::string(phone_mac) + ":" + device_password + " " +
                           url("/" + std::string(phone_mac) + ".cfg"));
    }
};

}  // namespace

TEST_F(trunk_administration, domain_administrators_keep_to_their_own_trunks_plans_and_phones) {
    ASSERT_EQ(log_in("chief", "chief@pbx.example", "chief-pw").size(), 22u);
    ASSERT_EQ(log_in("boss", "boss@other.example", "boss-pw").size(), 22u);
    ASSERT_GT(log_in_super("super").size(), 2u);
    const std::string pbx = "/rest/domain/pbx.example/", other = "/rest/domain/other.example/";

    // The first trunk: the plan "Default" on it, its number, no "global"
    // from a domain administrator.
    std::string trunk = as("chief", "POST", pbx + "domain_trunks",
                           R"({"name":"Provider","global":"true","dids":["4930111"],"reg_pass":"p-secret"})");
    ASSERT_GT(std::stoi("0" + trunk), 0) << trunk;
    std::string plans = as("chief", "GET", pbx + "dialplans");
    EXPECT_TRUE(holds(plans, R"("name":"Default")"));
    EXPECT_TRUE(holds(plans, R"("local":true,"indomain":false,"inuse":true)"));
    std::string second = as("chief", "POST", pbx + "domain_trunks", R"({"name":"Backup","dids":["4930111"]})");
    EXPECT_GT(std::stoi("0" + second), std::stoi(trunk));
    EXPECT_EQ(count(as("chief", "GET", pbx + "dialplans"), "\"Default\""), 1u);

    // A global trunk of the other domain, made by a system administrator.
    std::string shared = as("super", "POST", other + "domain_trunks", R"({"name":"Shared","global":"true"})");
    std::string hidden = as("boss", "POST", other + "domain_trunks", R"({"name":"Hidden"})");
    std::string list = as("chief", "GET", pbx + "domain_trunks");
    EXPECT_TRUE(holds(list, "{\"id\":\"" + trunk + "\",\"name\":\"Provider\""));
    EXPECT_TRUE(holds(list, R"("name":"Shared")"));
    EXPECT_TRUE(holds(list, R"("global":"true","own":false)"));
    EXPECT_EQ(count(list, "\"Shared\""), 1u);
    EXPECT_EQ(count(list, "\"Hidden\""), 0u);

    std::string settings = as("chief", "GET", pbx + "edit_trunk/" + trunk);
    EXPECT_TRUE(holds(settings, R"("expires":"3600")"));
    EXPECT_EQ(settings.find("p-secret"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("reg_pass"), std::string::npos) << settings;
    EXPECT_EQ(as("chief", "POST", pbx + "edit_trunk/" + trunk, R"({"pcap":"600"})"), "{}");
    EXPECT_TRUE(holds(as("chief", "GET", pbx + "edit_trunk/" + shared), R"("name":"Shared")"));

    // What the other domain's administrator may not do.
    struct {
        const char* method;
        std::string path, body, status;
    } const refusals[] = {
        {"POST", other + "domain_trunks?trunk=" + trunk, R"({"name":"Mine"})", "200 1"},
        {"GET", other + "edit_trunk/" + trunk, "", "404 0"},
        {"POST", other + "edit_trunk/" + trunk, R"({"name":"Mine"})", "404 0"},
        {"POST", pbx + "edit_trunk/" + shared, R"({"name":"Mine"})", "404 0"},
        {"GET", other + "domain_trunks?do=register&trunk=" + trunk, "", "404 0"},
        {"GET", other + "trunk-stats?trunk=" + trunk + "&type=calls", "", "404 0"},
        {"DELETE", other + "domain_trunks?trunk=" + trunk, "", "200 4"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(std::string(r.method) + " " + r.path);
        EXPECT_EQ(status(r.path.find("pbx.example") != std::string::npos ? "chief" : "boss", r.method, r.path, r.body),
                  r.status);
    }
    EXPECT_TRUE(holds(as("chief", "GET", pbx + "edit_trunk/" + trunk), R"("name":"Provider")"));

    // Dial plans: names per domain, a used plan stays, entries only on own
    // or global trunks.
    std::string office = as("chief", "POST", pbx + "dialplans", R"({"name":"Office"})");
    EXPECT_EQ(status("chief", "POST", pbx + "dialplans", R"({"name":"Office"})"), "404 0");
    EXPECT_GT(std::stoi("0" + as("boss", "POST", other + "dialplans", R"({"name":"Office"})")), 0);
    std::string default_plan = plans.substr(plans.find("\"value\":\"") + 9);
    default_plan = default_plan.substr(0, default_plan.find('"'));
    EXPECT_EQ(as("chief", "DELETE", pbx + "dialplans?id=" + default_plan), "false");
    EXPECT_EQ(status("chief", "POST", pbx + "edit_dialplan?dialplan=" + office,
                     R"({"dps":[{"pattern":"0#","trunk":")" + hidden + R"("}]})"),
              "403 0");
    EXPECT_EQ(
        as("chief", "POST", pbx + "edit_dialplan?dialplan=" + office,
           R"({"dps":[{"pattern":"0#","trunk":")" + shared + R"("},{"pattern":"00#","trunk":")" + trunk + R"("}]})"),
        "true");
    std::string plan = as("chief", "GET", pbx + "edit_dialplan?dialplan=" + office);
    EXPECT_TRUE(holds(plan, R"("dnc":true)"));
    EXPECT_EQ(count(plan, "\"pattern\""), 2u);
    // The actions that name no trunk: not allowed, an extension, an account
    // of this system.
    EXPECT_EQ(as("chief", "POST", pbx + "edit_dialplan?dialplan=" + office,
                 R"({"dps":[{"pattern":"900#","trunk":"-"},{"pattern":"1#","trunk":"+"},{"pattern":"2#","trunk":"*"}]})"),
              "true");
    plan = as("chief", "GET", pbx + "edit_dialplan?dialplan=" + office);
    for (const char* action : {R"("trunk":"-")", R"("trunk":"+")", R"("trunk":"*")"})
        EXPECT_TRUE(holds(plan, action)) << action << " " << plan;
    EXPECT_EQ(as("chief", "DELETE", pbx + "dialplans?id=" + office), "true");

    // A WebRTC trunk's state is text, as every other trunk's.
    const std::string web = as("chief", "POST", pbx + "domain_trunks", R"({"name":"Web","type":"wrtc"})");
    ASSERT_GT(std::stoi("0" + web), 0) << web;
    list = as("chief", "GET", pbx + "domain_trunks");
    const size_t web_at = list.find("{\"id\":\"" + web + "\"");
    ASSERT_NE(web_at, std::string::npos) << list;
    const std::string web_row = list.substr(web_at, list.find('}', web_at) - web_at);
    EXPECT_TRUE(holds(web_row, R"("own":true,"status1":"",)")) << web_row;

    // Deleting the trunk takes its plan entries and its number along.
    EXPECT_EQ(as("chief", "DELETE", pbx + "domain_trunks?trunk=" + trunk), "true");
    EXPECT_EQ(status("chief", "GET", pbx + "edit_trunk/" + trunk), "404 0");

    // A button template's life; the model catalogue waits for the scripts.
    // The phone's file writes its keys; its key 1 takes the template's.
    std::string phone_template = case_file_text(std::string(CALVORN_SOURCE_DIR) + "/data/web/yealink-phone.cfg");
    phone_template.insert(phone_template.find("{loop-end}"), "{yealink-buttons}\n");
    str stored("{\"content\":%j}", format_arg_str(str(phone_template.c_str())));
    EXPECT_EQ(as("chief", "POST", pbx + "webtempl?name=yealink-phone.cfg", std::string(stored.view())), "true");
    std::string keys =
        R"({"name":"Desk","buttons":"{\"buttons\":[{\"number\":\"1\",\"type\":\"speed\",\"parameter\":\"41\"}]}"})";
    std::string templ = as("chief", "POST", pbx + "button_templates", keys);
    ASSERT_GT(std::stoi("0" + templ), 0) << templ;
    ASSERT_EQ(log_in("u40", "40@pbx.example", "web-40").size(), 22u);
    EXPECT_EQ(as("u40", "POST", "/rest/user/40@pbx.example/buttons",
                 R"({"mac":")" + std::string(phone_mac) + R"(","template":")" + templ +
                     R"(","buttons":"{\"buttons\":[{\"number\":\"1\",\"type\":\"default\"}]}"})"),
              "true");
    std::string file = phone_file();
    EXPECT_TRUE(holds(file, "\n1.value = 41\n")) << file;
    EXPECT_EQ(as("chief", "GET", pbx + "button_templates?id=names"), "[{\"id\":" + templ + ",\"name\":\"Desk\"}]");
    EXPECT_EQ(as("boss", "GET", other + "button_templates?id=names"), "[]");
    // No model.js here: the catalogue is the script's empty answer.
    EXPECT_EQ(status("chief", "GET", pbx + "button_templates?id=all"), "200 0");
    // A second POST changes the keys that the next fetch carries.
    std::string changed = keys;
    changed.replace(changed.find("41"), 2, "42");
    EXPECT_EQ(as("chief", "POST", pbx + "button_templates?id=" + templ, changed), templ);
    EXPECT_TRUE(holds(file = phone_file(), "\n1.value = 42\n")) << file;
    EXPECT_EQ(as("chief", "POST", pbx + "button_templates?id=" + templ, R"({"name":"Desk","buttons":""})"), templ);
    EXPECT_EQ(as("chief", "GET", pbx + "button_templates?id=names"), "[]");
    EXPECT_FALSE(holds(file = phone_file(), "1.value = 42")) << file;
}

namespace {

// A trunk "Lines" of "pbx.example" with the CO lines "co1" and "co2" and
// the inbound number 4930222.
void trunk_with_lines_rows(int32_t domain, int32_t, int32_t) {
    add_admin_row("chief", domain, "chief-pw");
    db_table& trunks = memory_table(table_id::trunks);
    int32_t trunk = trunks.new_row(false);
    trunks.set(trunk, str("domain"), str(domain, 0), db_write::none);
    trunks.set(trunk, str("name"), str("Lines"), db_write::notify);
    set_co_line_list(trunk, str("co1 co2"));
    db_table& users = memory_table(table_id::users);
    for (int32_t account : users.select(str("type"), str("colines"))) users.write_row(account, true);
    db_table& aliases = memory_table(table_id::user_alias);
    int32_t alias = aliases.new_row(false);
    aliases.set(alias, str("domain"), str(domain, 0), db_write::none);
    aliases.set(alias, str("name"), str("4930222"), db_write::none);
    aliases.set(alias, str("type"), str("did"), db_write::none);
    aliases.set(alias, str("trunk"), str(trunk, 0), db_write::notify);
}

class trunk_deletion : public trunk_administration {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_server("trunk_deletion", trunk_with_lines_rows)); }
};

}  // namespace

// Deleting a trunk over REST removes its CO-line accounts from the domain's
// accounts and frees its inbound number for the next trunk that names it.
TEST_F(trunk_deletion, deleting_a_trunk_frees_its_numbers_and_removes_its_co_lines) {
    ASSERT_EQ(log_in("chief", "chief@pbx.example", "chief-pw").size(), 22u);
    const std::string pbx = "/rest/domain/pbx.example/";
    const std::string in_use = "Number 4930222 already in use";
    std::string list = as("chief", "GET", pbx + "domain_trunks");
    const size_t named = list.find("\",\"name\":\"Lines\"");
    ASSERT_NE(named, std::string::npos) << list;
    const std::string trunk = list.substr(list.rfind('"', named - 1) + 1, named - list.rfind('"', named - 1) - 1);
    std::string accounts = as("chief", "GET", pbx + "users");
    EXPECT_TRUE(holds(accounts, R"("name":"co1")")) << accounts;
    EXPECT_TRUE(holds(accounts, R"("name":"co2")")) << accounts;
    EXPECT_GT(std::stoi("0" + as("chief", "POST", pbx + "domain_trunks", R"({"name":"Early","dids":["4930222"]})")), 0);
    EXPECT_EQ(server.log_count_within(in_use, 10), 1);

    EXPECT_EQ(as("chief", "DELETE", pbx + "domain_trunks?trunk=" + trunk), "true");
    accounts = as("chief", "GET", pbx + "users");
    EXPECT_FALSE(holds(accounts, R"("name":"co1")")) << accounts;
    EXPECT_FALSE(holds(accounts, R"("name":"co2")")) << accounts;
    EXPECT_TRUE(holds(accounts, R"("name":"40")")) << accounts;
    // "Later" takes the number, so "Last" finds it taken: the log holds one
    // more line, and none from "Later".
    EXPECT_GT(std::stoi("0" + as("chief", "POST", pbx + "domain_trunks", R"({"name":"Later","dids":["4930222"]})")), 0);
    EXPECT_GT(std::stoi("0" + as("chief", "POST", pbx + "domain_trunks", R"({"name":"Last","dids":["4930222"]})")), 0);
    for (int n = 0; n < 100 && server.log_count(in_use) < 2; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.log_count_within(in_use, 10, 2), 2) << server.lines_with(in_use);
}

namespace {

// The provider behind a trunk made over REST: sipp on one loopback port
// plays, in turn, the registrar the trunk registers with, the far end of
// an extension's outside call and a caller dialling the trunk's number.
// Each scenario is one sipp run, so the trunk always meets the provider at
// the same address.
std::string provider_registrar() {
    return sipp_scenario("registrar", "  <recv request=\"REGISTER\"/>\n" +
                                          send_response({.status = "200 OK",
                                                         .to_tag = "reg",
                                                         .headers = "[last_Contact:];expires=3600\n"}));
}

// The far end of an outside call: the INVITE must match each expression
// of `checks` (over the whole message), 180 and 200, then the caller's BYE.
std::string provider_answer(const std::vector<std::string>& checks) {
    std::string actions, names;
    for (size_t n = 0; n < checks.size(); ++n) {
        const std::string name = "checked" + std::to_string(n);
        actions += "<ereg regexp=\"" + checks[n] + "\" search_in=\"msg\" check_it=\"true\" assign_to=\"" + name + "\"/>";
        names += (n == 0 ? "" : ",") + name;
    }
    return sipp_scenario(
        "answer",
        "  <recv request=\"INVITE\"><action>" + actions + "</action></recv>\n  <Reference variables=\"" + names +
            "\"/>\n" + send_response({.status = "180 Ringing", .to_tag = "far"}) +
            sipp_answered_with(send_response({.status = "200 OK",
                                              .to_tag = "far",
                                              .headers = "[last_Record-Route:]\n" + sipp_contact("far"),
                                              .sdp = sipp_sdp("- 2 2", sipp_pcmu_audio)})) +
            "  <recv request=\"BYE\" timeout=\"20000\"/>\n" + sipp_ok());
}
// The INVITE asks for `number` (in any national or global form).
std::string provider_answer(const std::string& number) {
    return provider_answer(std::vector<std::string>{"^INVITE sip:[+0]*" + number + "@"});
}

// Whether a JSON array of counters holds one that is not 0.
bool counted(const std::string& series) {
    for (size_t at = series.find_first_of("123456789"); at != std::string::npos;
         at = series.find_first_of("123456789", at + 1))
        if (at == 0 || series[at - 1] == '[' || series[at - 1] == ',' || series[at - 1] == '-') return true;
    return false;
}

class trunk_calls : public trunk_administration {
protected:
    // sipp on the provider's port running `scenario` (as `name`), towards
    // the server where it starts the call; its exit status comes from
    // `finished`.
    FILE* provider(const std::string& name, const std::string& scenario, bool calls = false) {
        std::ofstream(server.dir + "/" + name + ".xml") << scenario;
        FILE* p = popen(("sipp -sf " + server.dir + "/" + name + ".xml -m 1 -t u1 -i 127.0.0.1 -p " +
                         std::to_string(provider_port) + " -mp " + std::to_string(provider_port + 2) +
                         (calls ? " 127.0.0.1:" + std::to_string(server.port) : std::string()) +
                         " -nostdin -timeout 40s -recv_timeout 30000 -trace_err -error_file " + server.dir + "/" +
                         name + "_errors.log -trace_msg -message_file " + server.dir + "/" + name +
                         "_messages.log >/dev/null 2>&1; echo $?")
                            .c_str(),
                        "r");
        for (int n = 0; p && !calls && n < 100 && !udp_port_bound(provider_port); ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return p;
    }
    static int finished(FILE* p) {
        if (p == nullptr) return -1;
        std::string out;
        char buf[64];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
        return std::atoi(out.c_str());
    }
    std::string provider_log(const std::string& name) const {
        return "\n" + name + ": " + case_file_text(server.dir + "/" + name + "_errors.log").substr(0, 3000) +
               case_file_text(server.dir + "/" + name + "_messages.log").substr(0, 6000) + server.call_lines();
    }
    std::string phone_log() const { return case_file_text(server.dir + "/phone.log"); }

    int provider_port = 0;
};

}  // namespace

// A trunk made over REST carries calls both ways: it registers with the
// provider (sipp), the plan "Default" that came with it sends an
// extension's outside call (baresip) there, the provider's call to the
// trunk's number rings the extension, the trunk's call counter shows the
// calls, a registration restart reaches the provider, a changed plan
// entry steers the next outside call, and a trunk made without header
// templates asks the provider for the number the plan made.
TEST_F(trunk_calls, a_trunk_made_over_rest_carries_calls_both_ways) {
    if (run_command("command -v sipp").empty()) GTEST_FAIL() << "sipp is not installed";
    if (baresip_modules_dir().empty()) GTEST_FAIL() << "baresip is not installed";
    ASSERT_EQ(log_in("chief", "chief@pbx.example", "chief-pw").size(), 22u);
    const std::string pbx = "/rest/domain/pbx.example/";
    provider_port = free_port_block(phone_ports_start(), 6, 6);
    const int phone_ports = free_port_block(phone_ports_start(), 14, 14);
    ASSERT_NE(provider_port, 0);
    ASSERT_NE(phone_ports, 0);

    // The trunk registers as soon as it is made.
    FILE* registrar = provider("registrar", provider_registrar());
    ASSERT_TRUE(udp_port_bound(provider_port)) << "sipp did not start";
    const std::string trunk =
        as("chief", "POST", pbx + "domain_trunks",
           R"({"name":"Provider","type":"register","reg_account":"acct","reg_registrar":"127.0.0.1:)" +
               std::to_string(provider_port) + R"(","reg_pass":"pw","hru":"{replacement}",)"
               R"("dial_extension":"!4930111!40!t!",)"
               R"("dids":["4930111"]})");
    ASSERT_GT(std::stoi("0" + trunk), 0) << trunk;
    EXPECT_EQ(finished(registrar), 0) << provider_log("registrar");

    // The plan "Default": one entry over the trunk that takes every number.
    std::string plans = as("chief", "GET", pbx + "dialplans");
    std::string plan = plans.substr(plans.find("\"value\":\"") + 9);
    plan = plan.substr(0, plan.find('"'));
    std::string entries = as("chief", "GET", pbx + "edit_dialplan?dialplan=" + plan);
    EXPECT_TRUE(holds(entries, R"("preference":"100","trunk":")" + trunk + R"(","pattern":"*")"));
    EXPECT_TRUE(holds(plans, R"("name":"Default")"));

    // Extension 40 on a baresip phone that answers by itself.
    ASSERT_TRUE(write_baresip_phone(server.dir + "/phone", phone_ports, phone_ports + 2,
                                    baresip_extension_account("40", server.port, true, "auto"), 440, 3));
    std::ofstream(server.dir + "/phone/config", std::ios::app) << baresip_console_config(phone_ports + 12);
    peer_process phone;
    ASSERT_TRUE(phone.start(baresip_command(server.dir + "/phone", {"-t", "120"}), server.dir + "/phone.log"));
    ASSERT_TRUE(file_holds(server.dir + "/phone.log", "} 200 ", 10)) << phone_log();
    phone_console console(phone_ports + 12);

    // Out through the trunk: the provider answers, the phone's tone ends
    // the call.
    FILE* far = provider("answer", provider_answer("4930123456"));
    console.send("/dial sip:004930123456@pbx.example\n");
    EXPECT_EQ(finished(far), 0) << provider_log("answer") << phone_log();

    // In through the trunk's number, to the Contact it registered (with
    // its line): the phone answers.
    const std::string registered = case_file_text(server.dir + "/registrar_messages.log");
    const size_t line = registered.find(";line=");
    ASSERT_NE(line, std::string::npos) << registered;
    FILE* caller = provider("caller",
                            sipp_scenario("caller", provider_caller_scenario("acct", "4930111", 1000,
                                                                             registered.substr(line, 14))),
                            true);
    EXPECT_EQ(finished(caller), 0) << provider_log("caller") << phone_log();
    EXPECT_EQ(text_count(phone_log(), "Call established"), 2) << phone_log();

    std::string calls;
    for (int n = 0; n < 50 && !counted(calls = as("chief", "GET", pbx + "trunk-stats?trunk=" + trunk + "&type=calls"));
         ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(counted(calls)) << calls;

    // A registration restart reaches the provider.
    registrar = provider("reregister", provider_registrar());
    EXPECT_EQ(as("chief", "GET", pbx + "domain_trunks?do=register&trunk=" + trunk), "true");
    EXPECT_EQ(finished(registrar), 0) << provider_log("reregister");

    // The entry changed to "9*": the next call leaves without its 9.
    const std::string entry = entries.substr(entries.find("{\"id\":\"") + 7, entries.find("\",\"preference\"") -
                                                                                 entries.find("{\"id\":\"") - 7);
    EXPECT_EQ(as("chief", "POST", pbx + "edit_dialplan?dialplan=" + plan,
                 R"({"dps":[{"id":")" + entry + R"(","preference":"100","trunk":")" + trunk +
                     R"(","pattern":"9*"},{"preference":"200","trunk":")" + trunk + R"(","pattern":"8*"}]})"),
              "true");
    EXPECT_EQ(text_count(as("chief", "GET", pbx + "edit_dialplan?dialplan=" + plan), "\"pattern\""), 2);
    far = provider("answer2", provider_answer("5551234"));
    console.send("/dial sip:95551234@pbx.example\n");
    EXPECT_EQ(finished(far), 0) << provider_log("answer2") << phone_log();

    // A trunk made as the browser's form makes it, a gateway with its
    // address and no header templates, and an entry "0*" over it, which
    // drops the 0: the INVITE asks the plan's host for the number as the
    // plan made it, and its To names the same number.
    const std::string provider_address = "127.0.0.1:" + std::to_string(provider_port);
    const std::string gateway = as("chief", "POST", pbx + "domain_trunks",
                                   R"({"name":"Gateway","type":"gateway","outbound_proxy":")" + provider_address + R"("})");
    ASSERT_GT(std::stoi("0" + gateway), 0) << gateway;
    EXPECT_EQ(as("chief", "POST", pbx + "edit_dialplan?dialplan=" + plan,
                 R"({"dps":[{"preference":"100","trunk":")" + gateway + R"(","pattern":"0*"}]})"),
              "true");
    far = provider("answer3", provider_answer(std::vector<std::string>{"^INVITE sip:301234567@" + provider_address + "[;> ]",
                                               "To: [^\r\n]*sip:301234567@"}));
    console.send("/dial sip:0301234567@pbx.example\n");
    EXPECT_EQ(finished(far), 0) << provider_log("answer3") << phone_log();
}
