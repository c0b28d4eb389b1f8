// Which Origins are the installation's own: the request's own Host, its
// host names (the domains, "localhost", the address reached) on its web
// ports, and the origins of `cors_origins`; nothing else, however it is
// written.  The origin of a request without an Origin follows its scheme
// and the Host's host and port as the connection holds them.  Which
// requests a page of the installation made, by their Sec-Fetch-Site (in
// any case, a list by its members) and Origin.
#include "web/http/own_origins.h"

#include <gtest/gtest.h>

#include "../accounts/account_fixture.h"
#include "captured_connection.h"

namespace {
class own_origins_test : public account_world {
protected:
    void SetUp() override {
        account_world::SetUp();
        setting(setting_ip_http_port, "8080");
        setting(setting_ip_https_port, "8443");
        setting(setting_cors_origins, " https://app.example  http://crm.example:81 ");
        c = &captured_connection(1);
        c->is_tls = true;
        c->local = ip_adr::from_bytes(parse_ip_address(str("192.0.2.2")), 8443);
        c->request = str("GET / HTTP/1.1\r\nHost: PBX.example:8443\r\n");
        c->host = str("PBX.example");
        c->host_port = str("8443");
    }
    void TearDown() override {
        connection_map().clear();
        account_world::TearDown();
    }
    http_request* c = nullptr;
};
}  // namespace

TEST_F(own_origins_test, own_and_foreign_origins) {
    const struct {
        const char* origin;
        bool own;
    } cases[] = {
        {"https://pbx.example:8443", true},    // the Host itself
        {"HTTPS://PBX.EXAMPLE:8443", true},    // in any case
        {"http://pbx.example:8080", true},     // a domain on the other web port
        {"https://other.example:8443", true},  // another domain of the installation
        {"https://localhost:8443", true},
        {"http://192.0.2.2:8080", true},  // the address the connection reached
        {"https://app.example", true},    // listed
        {"HTTPS://APP.example", true},
        {"http://crm.example:81", true},
        {"https://pbx.example", false},  // 443 is no web port here
        {"https://pbx.example:9999", false},
        {"https://evil.example:8443", false},
        {"https://app.example:8443", false},  // listed only without a port
        {"http://crm.example", false},
        {"https://evil.example", false},
        {"null", false},
        {"", false},
        {"https://", false},
        {"ftp://pbx.example:8443", false},
        {"https://pbx.example:8443/", false},
        {"https://pbx.example:8443/x", false},
        {"https://user@pbx.example:8443", false},
        {"https://pbx.example:", false},
        {"https://pbx.example:84x3", false},
        {"https://pbx.example:99999", false},
        {"https://pbx.example:0", false},
        {"https://[::1]:8443", false},
        {"https://[192.0.2.2:8443", false},
        {"https://pbx.example:8443 ", false},
        {"https://pbx.example:8443\\@evil.example", false},
    };
    for (const auto& k : cases) EXPECT_EQ(is_own_origin(*c, str(k.origin)), k.own) << k.origin;
}

TEST_F(own_origins_test, the_origin_of_a_request) {
    EXPECT_EQ(text_of(request_origin(*c)), "https://pbx.example:8443");
    c->host = str("2001:DB8::1");
    EXPECT_EQ(text_of(request_origin(*c)), "https://[2001:db8::1]:8443");
    c->host_port = str();
    EXPECT_EQ(text_of(request_origin(*c)), "https://[2001:db8::1]");
    c->is_tls = false;
    c->request = str("GET / HTTP/1.1\r\n");
    c->host = str();
    EXPECT_EQ(text_of(request_origin(*c)), "http://192.0.2.2:8443");
}

TEST_F(own_origins_test, requests_of_the_own_site) {
    const struct {
        const char* site;    // the Sec-Fetch-Site value, "" for none
        const char* origin;  // the Origin, "" for none
        bool own;
    } cases[] = {
        {"", "", true},  // curl, apps, scripts
        {"same-origin", "https://pbx.example:8443", true},
        {"none", "", true},  // typed by the person
        {"same-site", "http://pbx.example:8080", true},
        {"same-site", "", false},  // another origin of the site, unknown
        {"same-site", "https://evil.pbx.example:8443", false},
        {"cross-site", "", false},  // a picture or a link of another site
        {"cross-site", "https://pbx.example:8443", false},
        {"", "https://evil.example", false},
        {"same-origin", "https://evil.example", false},
        {"", "https://app.example", true},  // listed
        {"Cross-Site", "", false},          // in any case
        {"CROSS-SITE", "https://pbx.example:8443", false},
        {"same-origin, cross-site", "https://pbx.example:8443", false},  // a list: its worst member
        {"cross-site ,none", "", false},
        {"Same-Site", "", false},
        {"none, same-site", "", false},
        {"Same-Origin", "https://pbx.example:8443", true},
        {"none, same-origin", "", true},
    };
    for (const auto& k : cases) {
        c->request = str("GET / HTTP/1.1\r\nHost: PBX.example:8443\r\n");
        if (*k.site) c->request += str("Sec-Fetch-Site: %s\r\n", format_arg_cstr(k.site));
        c->origin = str(k.origin);
        EXPECT_EQ(from_own_site(*c), k.own) << k.site << " " << k.origin;
    }
}
