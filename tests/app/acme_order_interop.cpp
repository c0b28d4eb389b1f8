// Certificates ordered through acme.js from Debian's ACME test server
// pebble, on loopback: pebble serves HTTPS with a certificate that openssl
// makes for "localhost" and asks a dnsmasq of the test for every name
// (127.0.0.1), so that its HTTP-01 check reaches the server's HTTP port;
// the server trusts that certificate (uploaded as a "server" authority), so
// the script's requests to "localhost" are verified.
// The test's acme.js (tests/app/acme_order.js) signs its JWS with
// createSign, speaks to pebble with http, and imports the issued chain.
// Setting acme_url orders the host name; openssl s_client sees pebble's
// issuer for that name; a renewal over REST orders again; deleting a
// domain tells the script its names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "../peer_process.h"
#include "accounts/domain_creation.h"
#include "core/file.h"
#include "core/format.h"
#include "rest_over_https.h"
#include "web/files/web_file_store.h"

namespace {

void acme_rows(int32_t, int32_t, int32_t) {
    store_system_file(str("acme.js"),
                      read_file(str((std::string(CALVORN_SOURCE_DIR) + "/tests/app/acme_order.js").c_str()), false),
                      access_tier::super_admin);
    create_domain({str("gone.example")});
}

// A JSON string of the text.
std::string json_text(const std::string& text) {
    str q("%j", format_arg_str(str(text.data(), static_cast<int>(text.size()))));
    return std::string(q.view());
}

class acme_order : public rest_over_https {};

}  // namespace

TEST_F(acme_order, pebble_issues_the_host_certificate) {
    for (const char* tool : {"pebble", "dnsmasq", "openssl"})
        if (run_command(std::string("command -v ") + tool).empty()) GTEST_FAIL() << tool << " is not installed";
    const int http_port = claimed_loopback_port(), pebble_port = claimed_loopback_port();
    const int management_port = claimed_loopback_port(), dns_port = claimed_loopback_port();
    ASSERT_TRUE(http_port && pebble_port && management_port && dns_port);
    ASSERT_NO_FATAL_FAILURE(start_server("acme-order", acme_rows,
                                         "<ip_http_port>" + std::to_string(http_port) +
                                             "</ip_http_port><sys_adr>acme.test</sys_adr>"));
    ASSERT_TRUE(wait_for_listener(server.pid, server.dir, http_port));
    ASSERT_EQ(log_in_super("sys").size(), 22u);

    const std::string d = server.dir + "/";
    ASSERT_EQ(system(("cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout pebble.key -out pebble.pem "
                      "-days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 2>/dev/null && "
                      "openssl genrsa -traditional -out acme-account.pem 2048 2>/dev/null && "
                      "openssl genrsa -traditional -out acme-certificate.pem 2048 2>/dev/null")
                         .c_str()),
              0);
    std::ofstream(d + "pebble.json") << "{\"pebble\":{\"listenAddress\":\"127.0.0.1:" << pebble_port
                                     << "\",\"managementListenAddress\":\"127.0.0.1:" << management_port
                                     << "\",\"certificate\":\"" << d << "pebble.pem\",\"privateKey\":\"" << d
                                     << "pebble.key\",\"httpPort\":" << http_port
                                     << ",\"tlsPort\":5001,\"ocspResponderURL\":\"\","
                                        "\"externalAccountBindingRequired\":false}}\n";
    peer_process dns, pebble;
    ASSERT_TRUE(dns.start({"dnsmasq", "-k", "--port=" + std::to_string(dns_port), "--listen-address=127.0.0.1",
                           "--bind-interfaces", "--no-resolv", "--no-hosts", "--conf-file=/dev/null",
                           "--pid-file=" + d + "dnsmasq.pid", "--address=/#/127.0.0.1", "--user=root"},
                          d + "dnsmasq.log"));
    setenv("PEBBLE_VA_NOSLEEP", "1", 1);
    setenv("PEBBLE_WFE_NONCEREJECT", "0", 1);
    ASSERT_TRUE(pebble.start({"pebble", "-config", d + "pebble.json", "-dnsserver",
                              "127.0.0.1:" + std::to_string(dns_port)},
                             d + "pebble.log"));
    const std::string directory = "https://localhost:" + std::to_string(pebble_port) + "/dir";
    std::string listed;
    for (int n = 0; n < 100 && listed.find("newOrder") == std::string::npos; ++n) {
        listed = run_command("curl -s --cacert " + d + "pebble.pem " + directory);
        if (listed.empty()) usleep(100000);
    }
    ASSERT_NE(listed.find("newOrder"), std::string::npos) << case_file_text(d + "pebble.log");

    // The server trusts pebble's certificate as the authority of its
    // HTTPS requests.
    ASSERT_EQ(as("sys", "POST", "/rest/system/certs",
                 "{\"type\":\"server\",\"public\":" + json_text(case_file_text(d + "pebble.pem")) + "}"),
              "{}");
    EXPECT_EQ(as("sys", "POST", "/rest/system/config",
                 "{\"acme_url\":\"" + directory + "\"}")
                  .empty(),
              false);
    EXPECT_GE(server.log_count_within("acme-order imported acme.test true", 60), 1)
        << server.lines_with("acme") << case_file_text(d + "pebble.log");

    const std::string https = std::to_string(https_port);
    std::string issuer = run_command("echo | timeout 20 openssl s_client -connect 127.0.0.1:" + https +
                                     " -servername acme.test 2>/dev/null | openssl x509 -noout -issuer 2>&1");
    EXPECT_NE(issuer.find("Pebble"), std::string::npos) << issuer;

    EXPECT_EQ(as("sys", "POST", "/rest/system/certs", "{\"type\":\"renew\",\"name\":\"acme.test\"}"), "true");
    EXPECT_EQ(server.log_count_within("acme-order imported acme.test true", 60, 2), 2) << server.lines_with("acme");

    EXPECT_EQ(status("sys", "DELETE", "/rest/system/domains/gone.example").substr(0, 3), "200");
    EXPECT_GE(server.log_count_within("acme-order delete gone.example", 10), 1) << server.lines_with("acme");

    pebble.terminate();
    dns.terminate();
    pebble.stop();
    dns.stop();
}
