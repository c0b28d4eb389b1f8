// CSTA and SOAP across tenants, against the server program on loopback:
//
//  - A CSTA application of "pbx.example" (40) stops neither the application
//    session of "b.example" (45) nor a REST login's nor one that does not
//    exist: each is answered invalidSessionID, and b.example's session and
//    monitor go on until b.example stops them itself; over TCP and TLS on
//    the web ports (tests/interfaces/csta_server_client.py, mode
//    "foreign").
//  - A trusted SOAP client (the loopback network in `soap_trusted_ip`) acts
//    in whichever domain its Host names: every such request is logged with
//    the client's address and the domain it acted in ("(none)" for a Host
//    that names no domain), curl as the client.
#include <gtest/gtest.h>

#include <string>

#include "../test_util.h"
#include "accounts/domain_creation.h"
#include "rest_over_https.h"

namespace {

void tenant_interface_rows(int32_t, int32_t a40, int32_t) {
    set_extension_column(a40, "web_pass", "web-40-secret");
    create_domain({str("b.example")});
    const int32_t b45 = real_call_extension(find_domain_exact(str("b.example")), "45", "secret45");
    set_extension_column(b45, "web_pass", "web-b45");
}

class tenant_interfaces : public rest_over_https {
protected:
    void SetUp() override {
        web_port = claimed_loopback_port();
        ASSERT_NE(web_port, 0);
        ASSERT_NO_FATAL_FAILURE(start_server("tenant_interfaces", tenant_interface_rows,
                                             "<ip_http_port>" + std::to_string(web_port) +
                                                 "</ip_http_port><soap_trusted_ip>127.0.0.0/8</soap_trusted_ip>"));
    }
    // A SOAP request of the trusted client over plain HTTP with the Host;
    // the answer's body.
    std::string soap(const std::string& host, const std::string& body) const {
        return run_command("timeout 60 curl -s -H 'Content-Type: text/xml' -H 'Host: " + host +
                           "' --data-binary '<Envelope><Body>" + body + "</Body></Envelope>' http://127.0.0.1:" +
                           std::to_string(web_port) + "/");
    }
    int web_port = 0;
};

}  // namespace

TEST_F(tenant_interfaces, a_csta_application_stops_no_other_domains_session) {
    const std::string rest = log_in("u40", "40@pbx.example", "web-40-secret");
    ASSERT_EQ(rest.size(), 22u);
    const std::string out =
        run_command("timeout 120 " + std::string(debian_python3) + " " CALVORN_SOURCE_DIR
                    "/tests/interfaces/csta_server_client.py " +
                    std::to_string(web_port) + " " + std::to_string(https_port) + " foreign " + rest.substr(1, 20) +
                    " 2>&1");
    EXPECT_EQ(out, "foreign_sessions/tcp: ok\nforeign_sessions/tls: ok\n") << out;
}

TEST_F(tenant_interfaces, a_trusted_soap_request_logs_its_address_and_the_domain_it_acted_in) {
    const std::string dnd =
        "<SetDoNotDisturb><device>45</device><doNotDisturbOn>true</doNotDisturbOn></SetDoNotDisturb>";
    EXPECT_NE(soap("b.example", dnd).find("SetDoNotDisturbResponse"), std::string::npos);
    soap("localhost", "<CountRegistrations/>");
    const std::string trusted = "SOAP: Trusted request from 127.0.0.1:";
    EXPECT_EQ(server.log_count_within(" acts in domain b.example", 10), 1) << server.lines_with("SOAP");
    EXPECT_EQ(server.log_count_within(" acts in domain (none)", 10), 1) << server.lines_with("SOAP");
    EXPECT_EQ(server.log_count_within(trusted, 10, 2), 2) << server.lines_with("SOAP");
}
