// Actions on selected accounts and the user's own forms against the
// server program.
//
// Headless Chromium (account_actions.py) with baresip: the administrator
// of "pbx.example" disables 40 and 41 from the account list and enables
// them again (the list shows it; the aliases find the disabled accounts),
// and opens 40 for plug-and-play from the actions menu with `pnp_duration`
// 0, which opens it for 10 minutes (REST account settings show `pnp_open`);
// it disables the domain's trunk from the trunk list and deletes a dial
// plan from the plan list, and sees no domain list; user 40 sends an
// instant message to "41 4*" from the user page: the baresip phone of 41
// prints it with its "IM" id as subject, the one of 40 does not, and the
// page counts one delivery.
//
// sipp as a phone of 40 gets the check-sync NOTIFY of "reboot_selected"
// (restart) and of "resync_selected".
//
// Two baresip phones in a call: the call list's "delete_call" of the
// domain's administrator ends it with a BYE to both; a user without a leg
// in it and another domain's administrator end nothing.
//
// curl, with a session of each level: a user's account actions, list
// buttons and log levels, a domain administrator's "disable_trunks" on
// another domain's trunk, and a user's "msgdel" and "pagedel" of another
// user's message change nothing; the domain administrator's "delete_vmail"
// deletes it and updates 41's message-waiting state.  The REST domain
// action deletes the domain's selected dial plans only, refuses users and
// deletes no trunk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "../loopback_ports.h"
#include "../peer_process.h"
#include "../web/sipp_messages.h"
#include "accounts/domain_creation.h"
#include "browser_peer.h"
#include "core/clock.h"
#include "rest_over_https.h"

namespace {

struct action_ids {
    int32_t their_trunk = 0, our_trunk = 0, message41 = 0, plan_a = 0, plan_b = 0, their_plan = 0;
};
action_ids ids;

// 40 ("web40") and 42 ("web42") users of "pbx.example", its administrator
// "boss", 41's e-mail address and voicemail message, its trunk "Ours" and
// dial plans "Plan A" (with a rule) and "Plan B", and "other.example" with
// its administrator "bob", a trunk and a dial plan.
void action_rows(int32_t domain, int32_t a40, int32_t a41) {
    set_extension_column(a40, "web_pass", "web40");
    set_extension_column(real_call_extension(domain, "42", "secret42"), "web_pass", "web42");
    set_extension_column(a41, "email_address", "41@example.com");
    set_extension_column(a41, "vm_indicator", "1/0 (0/0)");
    add_admin_row("boss", domain, "boss-pw");
    db_table& messages = memory_table(table_id::messages);
    ids.message41 = messages.new_row(false);
    messages.set(ids.message41, str("user"), str(a41, 0), db_write::notify);
    create_domain({str("other.example")});
    add_admin_row("bob", find_domain_exact(str("other.example")), "bob-pw");
    db_table& trunks = memory_table(table_id::trunks);
    ids.their_trunk = trunks.new_row(false);
    trunks.set(ids.their_trunk, str("domain"), str(find_domain_exact(str("other.example")), 0), db_write::none);
    trunks.set(ids.their_trunk, str("name"), str("Theirs"), db_write::none);
    trunks.set(ids.their_trunk, str("dis"), str("false"), db_write::notify);
    ids.our_trunk = trunks.new_row(false);
    trunks.set(ids.our_trunk, str("domain"), str(domain, 0), db_write::none);
    trunks.set(ids.our_trunk, str("name"), str("Ours"), db_write::none);
    trunks.set(ids.our_trunk, str("dis"), str("false"), db_write::notify);
    db_table& plans = memory_table(table_id::dial_plan);
    auto plan = [&](int32_t in, const char* name) {
        const int32_t row = plans.new_row(false);
        plans.set(row, str("domain"), str(in, 0), db_write::none);
        plans.set(row, str("name"), str(name), db_write::notify);
        return row;
    };
    ids.plan_a = plan(domain, "Plan A");
    ids.plan_b = plan(domain, "Plan B");
    ids.their_plan = plan(find_domain_exact(str("other.example")), "Theirs");
    db_table& rules = memory_table(table_id::dial_plan_entry);
    const int32_t rule = rules.new_row(false);
    rules.set(rule, str("id"), str(ids.plan_a, 0), db_write::none);
    rules.set(rule, str("pattern"), str("*"), db_write::notify);
}

std::string line_of(const std::string& out, const std::string& start) {
    const size_t at = out.find(start);
    return at == std::string::npos ? "" : out.substr(at + start.size(), out.find('\n', at) - at - start.size());
}

std::string member(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    const size_t at = json.find(key);
    if (at == std::string::npos) return "";
    return json.substr(at + key.size(), json.find('"', at + key.size()) - at - key.size());
}

class account_actions : public rest_over_https {
protected:
    std::string form(const std::string& who, const std::string& fields) const {
        return run_command(curl(who) + "-o /dev/null -w '%{http_code}' --data '" + fields + "' " +
                           url("/dom_index.htm"));
    }
    std::string settings_of(const std::string& account) const {
        return run_command(curl("super") + url("/rest/domain/pbx.example/user_settings/" + account));
    }
};

}  // namespace

TEST_F(account_actions, refusals_over_curl) {
    ASSERT_NO_FATAL_FAILURE(
        start_server("account_refusals", action_rows, "<rest_show_passwords>true</rest_show_passwords>"));
    ASSERT_EQ(log_in_super("super").size(), 22u);
    ASSERT_EQ(log_in("user", "40@pbx.example", "web40").size(), 22u);
    ASSERT_EQ(log_in("boss", "boss@pbx.example", "boss-pw").size(), 22u);
    const std::string before = settings_of("41");
    ASSERT_EQ(member(before, "password"), "secret41") << before;

    for (const char* fields :
         {"delete_selected=1&accounts=41", "acc_action=reset_sip_pass&accounts=41", "remove_email=1&accounts=41",
          "domain_log_level=1&general=9", "acc_action=remove_email&accounts=41"})
        EXPECT_EQ(form("user", fields), "200") << fields;
    const std::string after = settings_of("41");
    EXPECT_EQ(member(after, "password"), "secret41") << after;
    EXPECT_EQ(member(after, "email_address"), "41@example.com") << after;
    EXPECT_EQ(
        member(run_command(curl("super") + url("/rest/domain/pbx.example/settings")), "log_level").find("general=9"),
        std::string::npos);

    EXPECT_EQ(form("boss", "disable_trunks=1&trunk=" + std::to_string(ids.their_trunk)), "200");
    const std::string trunks = run_command(curl("super") + url("/rest/system/trunks"));
    EXPECT_NE(trunks.find("\"name\":\"Theirs\""), std::string::npos) << trunks;
    EXPECT_EQ(trunks.find("\"disabled\":true"), std::string::npos) << trunks;

    const std::string message = std::to_string(ids.message41);
    EXPECT_EQ(form("user", "msgdel=" + message), "200");
    EXPECT_EQ(form("user", "pagedel=" + message), "200");
    struct stat row_file;
    EXPECT_EQ(stat((server.dir + "/messages/" + message + ".xml").c_str(), &row_file), 0)
        << "41's message is still there";

    // The domain administrator's "delete_vmail": 41's message goes and its
    // message-waiting state is brought up to date.
    EXPECT_EQ(form("boss", "acc_action=delete_vmail&accounts=41"), "200");
    EXPECT_EQ(server.log_count_within("MWI state 0/0 (0/0) on user 41@pbx.example changed", 10), 1)
        << server.lines_with("MWI");
    EXPECT_NE(stat((server.dir + "/messages/" + message + ".xml").c_str(), &row_file), 0)
        << "41's message is still there";

    // The domain administrator's own domain: the e-mail address goes.
    EXPECT_EQ(form("boss", "remove_email=1&accounts=41"), "200");
    EXPECT_EQ(member(settings_of("41"), "email_address"), "");

    // The REST domain action: a user is refused; trunks are not deleted;
    // of three selected plans the two of the domain go.
    const std::string action = "/rest/domain/pbx.example/domain_action";
    const std::string plans =
        std::to_string(ids.plan_a) + " " + std::to_string(ids.plan_b) + " " + std::to_string(ids.their_plan);
    EXPECT_EQ(status("user", "POST", action,
                     R"({"type":"dialplans","action":"delete_selected","selected":")" + plans + "\"}"),
              "403 0");
    EXPECT_EQ(as("boss", "POST", action, "not json"), "{}");
    EXPECT_EQ(as("boss", "POST", action,
                 R"({"type":"trunks","action":"delete_selected","selected":")" + std::to_string(ids.our_trunk) + "\"}"),
              "{}");
    EXPECT_NE(run_command(curl("super") + url("/rest/system/trunks")).find("\"name\":\"Ours\""), std::string::npos);
    EXPECT_EQ(
        as("boss", "POST", action, R"({"type":"dialplans","action":"delete_selected","selected":")" + plans + "\"}"),
        "{}");
    const std::string ours = as("boss", "GET", "/rest/domain/pbx.example/dialplans");
    EXPECT_EQ(ours.find("Plan A"), std::string::npos) << ours;
    EXPECT_EQ(ours.find("Plan B"), std::string::npos) << ours;
    EXPECT_NE(as("super", "GET", "/rest/domain/other.example/dialplans").find("Theirs"), std::string::npos);
}

TEST_F(account_actions, the_account_list_and_the_user_page_in_chromium) {
    if (const std::string missing = browser_peer_missing(); !missing.empty()) GTEST_SKIP() << missing;
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    ASSERT_NO_FATAL_FAILURE(start_server("account_browser", action_rows,
                                         "<pnp_duration>0</pnp_duration><rest_show_passwords>true"
                                         "</rest_show_passwords>"));
    ASSERT_EQ(log_in_super("super").size(), 22u);
    const int ports = free_port_block(phone_ports_start(), 24, 24);
    ASSERT_NE(ports, 0) << "no free local ports for the phones";
    peer_process phone40, phone41;
    const std::string dir40 = server.dir + "/phone_40", dir41 = server.dir + "/phone_41";
    ASSERT_TRUE(write_baresip_phone(dir40, ports, ports + 2,
                                    baresip_extension_account("40", server.port, true, "manual"), 440, 10));
    ASSERT_TRUE(write_baresip_phone(dir41, ports + 12, ports + 14,
                                    baresip_extension_account("41", server.port, true, "manual"), 440, 10));
    ASSERT_TRUE(phone40.start(baresip_command(dir40, {"-s", "-t", "90"}), dir40 + ".log"));
    ASSERT_TRUE(phone41.start(baresip_command(dir41, {"-s", "-t", "90"}), dir41 + ".log"));
    ASSERT_TRUE(file_holds(dir40 + ".log", "} 200 ", 10)) << case_file_text(dir40 + ".log");
    ASSERT_TRUE(file_holds(dir41 + ".log", "} 200 ", 10)) << case_file_text(dir41 + ".log");

    const std::string spki = certificate_spki(https_port);
    ASSERT_FALSE(spki.empty());
    const uint64_t before = clock_ns();
    const std::string out = run_command(
        "timeout 150 " + std::string(debian_python3) +
        " " CALVORN_SOURCE_DIR "/tests/app/account_actions.py https://localhost:" + std::to_string(https_port) + " '" +
        spki + "' boss@pbx.example boss-pw 40@pbx.example web40 2>&1");
    const std::string failure = out + "\n" + server.lines_with("Web Server");
    EXPECT_EQ(line_of(out, "disabled "), "disabled disabled") << failure;
    EXPECT_EQ(line_of(out, "enabled "), "enabled enabled") << failure;
    EXPECT_EQ(line_of(out, "pnp "), "dom_classic.htm") << failure;
    EXPECT_EQ(line_of(out, "delivered "), "1") << failure;
    EXPECT_EQ(line_of(out, "trunk "), "disabled") << failure;
    EXPECT_EQ(line_of(out, "plans "), "Plan B") << failure;
    EXPECT_EQ(line_of(out, "domains "), "hidden") << failure;

    // 40 is open for ten minutes; 41 is not.
    const std::string open = member(settings_of("40"), "pnp_open");
    ASSERT_EQ(open.size(), 16u) << settings_of("40");
    const uint64_t end = hex_to_u64(str(open.c_str()));
    EXPECT_GE(end, before + 600ull * 1000000000ull);
    EXPECT_LE(end, clock_ns() + 600ull * 1000000000ull);
    EXPECT_EQ(member(settings_of("41"), "pnp_open"), "");

    // The phones' SIP traces: the MESSAGE from 40 reached 41 only.
    EXPECT_TRUE(file_holds(dir41 + ".log", "From: \"40\" <sip:40@pbx.example>", 10)) << case_file_text(dir41 + ".log");
    const std::string trace41 = case_file_text(dir41 + ".log");
    EXPECT_NE(trace41.find("Hello from 40"), std::string::npos);
    const size_t subject = trace41.find("Subject: IM");
    ASSERT_NE(subject, std::string::npos) << trace41;
    const std::string id = trace41.substr(subject + 11, trace41.find_first_of("\r\n", subject) - subject - 11);
    EXPECT_EQ(id.size(), 8u) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos) << id;
    EXPECT_EQ(case_file_text(dir40 + ".log").find("Hello from 40"), std::string::npos)
        << case_file_text(dir40 + ".log");
}

// sipp, registered as a phone of 40, gets the NOTIFY of "reboot_selected"
// with the restart text and the one of "resync_selected" without.
TEST_F(account_actions, phones_get_the_check_sync_of_the_account_list) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    ASSERT_NO_FATAL_FAILURE(start_server("account_check_sync", action_rows));
    ASSERT_EQ(log_in("boss", "boss@pbx.example", "boss-pw").size(), 22u);
    const int port = free_port_block(phone_ports_start(), 4, 4);
    ASSERT_NE(port, 0) << "no free local port for sipp";
    // The phone registers, then answers the NOTIFYs (each a new
    // transaction outside any dialog) from the contact it registered.
    const std::string at = server.dir + "/phone40";
    auto sipp = [&](const std::string& name, const std::string& scenario, const std::string& options) {
        std::ofstream(at + name + ".xml") << sipp_scenario(name, scenario);
        return "sipp" + sipp_media_option() + " -sf " + at + name + ".xml " + options + " -i 127.0.0.1 -p " +
               std::to_string(port) + " 127.0.0.1:" + std::to_string(server.port) +
               " -nostdin -timeout 60s -recv_timeout 30000 -trace_err " + "-error_file " + at + name +
               "_errors.log -trace_msg -message_file " + at + name + "_messages.log >/dev/null 2>&1; echo $?";
    };
    ASSERT_EQ(run_command(sipp("register", sipp_register("40", port), "-s 40 -au 40 -ap secret40 -m 1")), "0\n")
        << case_file_text(at + "register_errors.log");
    FILE* phone = popen(sipp("notify", "  <recv request=\"NOTIFY\"/>\n" + sipp_ok(), "-m 2").c_str(), "r");
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(form("boss", "reboot_selected=1&accounts=40"), "200");
    EXPECT_TRUE(file_holds(at + "notify_messages.log", "Event: check-sync;reboot=true", 20))
        << case_file_text(at + "notify_errors.log");
    EXPECT_EQ(form("boss", "acc_action=resync_selected&accounts=40"), "200");
    std::string status;
    char buffer[64];
    while (fgets(buffer, sizeof buffer, phone)) status += buffer;
    pclose(phone);
    EXPECT_EQ(status, "0\n") << case_file_text(at + "notify_errors.log");
    const std::string messages = case_file_text(at + "notify_messages.log");
    auto count = [&](const std::string& text) {
        int n = 0;
        for (size_t at = messages.find(text); at != std::string::npos; at = messages.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("Event: check-sync"), 2) << messages;
    EXPECT_EQ(count("Event: check-sync;reboot=true"), 1) << messages;
}

// 40 calls 41 (both baresip, 41 answers); user 42, who has no leg in the
// call, and the administrator of another domain clear nothing; the
// domain's administrator ends the call with a BYE to both phones.
TEST_F(account_actions, the_call_list_clears_a_call_for_its_administrators_only) {
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    ASSERT_NO_FATAL_FAILURE(start_server("account_calls", action_rows));
    ASSERT_EQ(log_in("boss", "boss@pbx.example", "boss-pw").size(), 22u);
    ASSERT_EQ(log_in("bob", "bob@other.example", "bob-pw").size(), 22u);
    ASSERT_EQ(log_in("user", "42@pbx.example", "web42").size(), 22u);
    const int ports = free_port_block(phone_ports_start(), 24, 24);
    ASSERT_NE(ports, 0) << "no free local ports for the phones";
    peer_process caller, called;
    const std::string dir40 = server.dir + "/phone_40", dir41 = server.dir + "/phone_41";
    ASSERT_TRUE(write_baresip_phone(dir41, ports + 12, ports + 14,
                                    baresip_extension_account("41", server.port, true, "auto"), 440, 60));
    ASSERT_TRUE(called.start(baresip_command(dir41, {"-s", "-t", "90"}), dir41 + ".log"));
    ASSERT_TRUE(file_holds(dir41 + ".log", "} 200 ", 10)) << case_file_text(dir41 + ".log");
    ASSERT_TRUE(write_baresip_phone(dir40, ports, ports + 2,
                                    baresip_extension_account("40", server.port, false, "manual"), 1000, 60));
    ASSERT_TRUE(
        caller.start(baresip_command(dir40, {"-s", "-t", "90", "-e", "/dial sip:41@pbx.example"}), dir40 + ".log"));
    ASSERT_TRUE(file_holds(dir40 + ".log", "Call established", 20)) << case_file_text(dir40 + ".log");

    // The call's number, from the server's call lines.
    const std::string lines = server.call_lines();
    const size_t at = lines.find(": Call ");
    ASSERT_NE(at, std::string::npos) << lines;
    const std::string call = std::to_string(std::atoi(lines.c_str() + at + 7));
    for (const char* who : {"user", "bob"}) EXPECT_EQ(form(who, "delete_call=" + call), "200") << who;
    EXPECT_FALSE(file_holds(dir40 + ".log", "BYE sip:", 2)) << case_file_text(dir40 + ".log");
    EXPECT_EQ(case_file_text(dir41 + ".log").find("BYE sip:"), std::string::npos);
    EXPECT_EQ(form("boss", "delete_call=" + call), "200");
    EXPECT_TRUE(file_holds(dir40 + ".log", "BYE sip:", 10)) << case_file_text(dir40 + ".log");
    EXPECT_TRUE(file_holds(dir41 + ".log", "BYE sip:", 10)) << case_file_text(dir41 + ".log");
    EXPECT_EQ(server.log_count_within("Request to delete call from", 10, 1), 1) << server.lines_with("delete call");
}
