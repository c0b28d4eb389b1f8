// The CSTA server against the application of tests/web/csta_peer.py over
// TCP and TLS on the web ports, served by this thread's main loop
// (csta_server_client.py): logins of an account by name and domain or by
// address, the domain-level login from 127.0.0.1, the refused logins, the
// session durations (also with web_timeout 0), Reset and Stop of sessions
// that are not the requester's (a REST login's, another domain's, none:
// "invalidSessionID"), the
// fixed query documents byte for byte, GetLogicalDeviceInformation of an
// unknown device and of one without phones, monitors (replacement, stop,
// reportStatus without calls, rights, another domain's device), bad input
// with and without a session, and the device lists (order, segments).  At CSTA level 8 no password reaches
// the log; a closed connection takes its session and monitors along.
//
// Beside it, the automatic blacklist that refused logins feed, on a
// captured connection from a documentation address.
#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "../serve_while.h"
#include "../test_sources.h"
#include "../web/captured_connection.h"
#include "../web/served_peer.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/group_rows.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "served_api_world.h"
#include "system/memory_report.h"
#include "web/streams/csta_frames.h"
#include "web/streams/csta_link.h"

namespace {

int32_t extension(int32_t domain, const std::string& name, const char* web_pass) {
    int32_t account = create_user(domain, 0, {str(name.c_str())}, str("extensions"), true, false).to_int();
    int32_t row = memory_table(table_id::extensions).new_row(false);
    memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
    memory_table(table_id::extensions).set(row, str("web_pass"), str(web_pass), db_write::none);
    return account;
}

void domain_login(int32_t domain, const char* user, const char* password, const char* networks) {
    db_table& domains = memory_table(table_id::domains);
    domains.set(domain, str("csta_username"), str(user), db_write::none);
    domains.set(domain, str("csta_password"), str(password), db_write::none);
    domains.set(domain, str("csta_address"), str(networks), db_write::none);
}

// The rows that csta_server_client.py describes.
struct csta_world : served_api_world {
    void SetUp() override {
        served_api_world::SetUp();
        if (HasFatalFailure()) return;
        install_accounts();
        for (const char* name : {"pbx.example", "b.example", "c.example"}) create_domain({str(name)});
        domain = find_domain_exact(str("pbx.example"));
        const int32_t b = find_domain_exact(str("b.example"));
        a40 = extension(domain, "40", "web-40-secret");
        a41 = extension(domain, "41", "web-41-secret");
        extension(domain, "42", "");
        const int32_t a43 = extension(domain, "43", "web-43-secret");
        create_user(domain, 0, {str("500")}, str("ivrnodes"), true, false);
        extension(b, "40", "web-b40");
        extension(b, "45", "web-b45");
        domain_login(domain, "cti", "cti-secret", "10.9.0.0/16");
        domain_login(find_domain_exact(str("c.example")), "cti", "", "");
        // 43 may neither watch nor pick up 41.
        id_set member;
        member.insert(a43);
        int32_t group = new_group(domain, str("withheld"));
        add_group_permission(group, str("blf"));
        add_group_permission(group, str("pickup"));
        add_group_members(group, member);
        // Many short connections from loopback must not blacklist it.
        ipfilter_add_address(ip_adr::from_bytes(parse_ip_address(str("127.0.0.0")), 0), 8, true,
                             ipfilter_transport::http, 0, str());
        port = listen(listener_protocol::web, false);
        tls_port = listen(listener_protocol::web, true);
    }
    std::string client(const std::string& mode, const std::string& rest_session = "") const {
        return serve_while("timeout 150 python3 " + test_source_file("interfaces/csta_server_client.py") + " " +
                           std::to_string(port) + " " + std::to_string(tls_port) + " " + mode + " " + rest_session +
                           " 2>&1");
    }
    std::string curl(const std::string& args) const {
        return serve_while("timeout 30 curl -s " + args + " http://127.0.0.1:" + std::to_string(port) +
                           "/rest/system/session");
    }
    // Every line of the log with its attachment.
    static std::string whole_log() {
        std::string out;
        for (const log_entry& e : global_log().entries)
            out += std::string(e.text.view()) + "|" + std::string(e.attachment.view()) + "\n";
        return out;
    }
    static void expect_ok(const std::string& out, std::initializer_list<const char*> cases) {
        for (const char* name : cases)
            for (const char* transport : {"tcp", "tls"}) {
                const std::string line = std::string(name) + "/" + transport + ": ok\n";
                EXPECT_NE(out.find(line), std::string::npos) << line << out;
            }
    }

    int port = 0, tls_port = 0;
    int32_t domain = 0, a40 = 0, a41 = 0;
};

}  // namespace

TEST_F(csta_world, sessions_queries_monitors_and_bad_input) {
    log_capture log(log_category::csta, 8);
    set_log_level(log_category::webserver, str("6"));
    set_log_level(log_category::app, str("6"));
    const std::string login = curl("-X POST -d '{\"name\":\"auth\",\"value\":\"admin " +
                                   std::string(md5_hex(str("admin-pw")).view()) + "\"}'");
    ASSERT_GT(login.size(), 2u) << login;
    const std::string rest_session = login.substr(1, login.size() - 2);
    const std::string out = client("main", rest_session);
    expect_ok(out, {"login_forms", "durations", "refused", "domain_login", "foreign_sessions", "queries", "monitors",
                    "bad_input"});
    // The REST login that Reset and Stop named is still there.
    EXPECT_NE(curl("-b session=" + rest_session).find("\"superadmin\""), std::string::npos);
    const std::string all = whole_log();
    for (const char* secret : {"web-40-secret", "cti-secret", "web-43-secret", "web-b45"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in the log";
    EXPECT_NE(all.find("Processing startapplicationsession|"), std::string::npos);
    EXPECT_NE(all.find("<password>********</password>"), std::string::npos);
    // The refusals, the unknown name once per transport, the right.
    EXPECT_EQ(occurrences(all, "StartApplicationSession Request failed for user 40@pbx.example|"), 2);
    EXPECT_EQ(occurrences(all, "StartApplicationSession Request failed for cti@c.example (incorrect password)|"), 2);
    EXPECT_EQ(occurrences(all, "Unsupported CSTA request frobnicatecall|"), 2);
    EXPECT_EQ(all.find("Unsupported CSTA request generatedigits"), std::string::npos);
    EXPECT_EQ(occurrences(all,
                          "MonitorStart request failed because 43@pbx.example does not have permission to "
                          "monitor 41|"),
              2);
    EXPECT_NE(all.find("Monitor Start Request failed for device obj=45|"), std::string::npos);
}

// With web_timeout 0 a session lasts 60 seconds at most.
TEST_F(csta_world, a_web_timeout_of_0_bounds_sessions_at_60_seconds) {
    setting(setting_web_timeout, "0");
    expect_ok(client("bound"), {"durations"});
}

// The end of the connection ends its session and the session's monitors.
TEST_F(csta_world, a_closed_connection_takes_its_session_and_monitors) {
    expect_ok(client("close"), {"close"});
    for (int n = 0; n < 200 && !connection_map().empty(); ++n) {
        control_loop_pass(10);
        run_due_timers(http_thread_queue);
    }
    const std::string report(get_meminfo().view());
    EXPECT_NE(report.find("\"csta\":{\"table:\":0,\"delivered:\":0,\"established:\":0}"), std::string::npos) << report;
    const size_t table = report.find("\"csta_sessions\":{\"idx\":");
    ASSERT_NE(table, std::string::npos) << report;
    EXPECT_EQ(report.find("\"size\":0,", table), report.find("\"size\":", table)) << report;
    EXPECT_EQ(session_count(), 0);
}

// The device lists: byte order, no disabled extensions and no other kinds;
// a domain of 3,000 extensions with long display names comes in segments
// below the frame limit, lastSegment "true" on the last only.
TEST_F(csta_world, device_lists_in_order_and_in_segments) {
    for (const char* name : {"2", "10", "100"}) extension(domain, name, "");
    memory_table(table_id::users).set(extension(domain, "11", ""), str("disabled"), str("true"), db_write::none);
    create_domain({str("big.example")});
    const int32_t big = find_domain_exact(str("big.example"));
    extension(big, "big", "web-big");
    for (int n = 1000; n < 4000; ++n) {
        const int32_t account = extension(big, std::to_string(n), "");
        const std::string name = "A & <long> name of " + std::to_string(n) + std::string(40, 'x');
        memory_table(table_id::extensions)
            .set(memory_table(table_id::users).get(account, str("id")).to_int(), str("first_name"), str(name.c_str()),
                 db_write::none);
    }
    expect_ok(client("devices"), {"devices"});
}

// Each refused login counts against the peer with the web login's weight
// (16 without a host name): four refusals reach blacklist_attempts 4.
TEST_F(csta_world, refused_logins_blacklist_the_peer) {
    setting(setting_blacklist_attempts, "4");
    http_request& c = captured_connection(7, listener_protocol::csta);
    const char* logins[] = {
        "<userName>40</userName><password>wrong</password><domain>pbx.example</domain>",
        "<userName>42</userName><password></password><domain>pbx.example</domain>",
        "<userName>40</userName><password>web-40-secret</password><domain>nowhere.invalid</domain>",
        "<userName>cti</userName><password></password><domain>c.example</domain>",
    };
    int n = 0;
    for (const char* login : logins) {
        EXPECT_EQ(ipfilter_check(c.peer, ipfilter_transport::http), ipfilter_verdict::none) << n;
        std::string xml = "<StartApplicationSession><applicationInfo><applicationSpecificInfo><sessionLoginInfo>" +
                          std::string(login) +
                          "</sessionLoginInfo></applicationSpecificInfo></applicationInfo>"
                          "</StartApplicationSession>";
        sent().clear();
        c.input += csta_frame_message(str("000") + str(++n, 0), str(xml.c_str()));
        process_csta(c);
        EXPECT_NE(sent().find("serverResourcesBusy"), std::string::npos) << login;
    }
    EXPECT_EQ(ipfilter_check(c.peer, ipfilter_transport::http), ipfilter_verdict::black);
    EXPECT_EQ(session_count(), 0);
}
