// The web links of a domain: the scheme from http_tls_web and the domain
// certificates, the port from the web listeners, the host from
// provision_domain_name, the domain's name and sys_adr, the base URL with
// c2d_root, and the click-to-dial link percent-encoded as the web server
// encodes (the encoder the web folder installs).
#include "accounts/web_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/click_to_dial_links.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "core/format.h"
#include "core/named_mutex.h"
#include "crypto/certificate.h"
#include "crypto/certificate_store.h"
#include "db/schema.h"
#include "net/host_address.h"
#include "net/listening_ports.h"
#include "system/registry.h"
#include "tests/test_util.h"
#include "web/http/url_encode.h"

namespace {

// Each test starts with fresh tables and registry, no listeners and the web encoder installed.
// Listeners, encoder and certificate are shared by the whole process, so TearDown takes them back.
struct web_links : testing::Test {
    void SetUp() override {
        ctrl_run_mutex.lock("web_links_test", 1);
        init_tables();
        reset_registry_for_test();
        listener_list().clear();
        set_format_url_encoder(url_encode);
    }
    void TearDown() override {
        listener_list().clear();
        set_format_url_encoder(nullptr);
        // Removed here and not at the end of the one test that stores it, so that it goes even
        // when that test stops early. Left behind, it would turn the scheme of hosts under
        // example.com to https in other tests.
        certificate_store_delete(str("domain"), str("*.example.com"));
        ctrl_run_mutex.unlock("web_links_test", 1);
    }
    static void setting(int index, const char* value) { ctrl_write_registry(index, str(value), false); }
    // Web listeners in the order given: TLS flag and port.
    static void listen(const std::vector<std::pair<bool, int>>& ports) {
        // Replaces the whole list, so a case sees only its own listeners.
        listener_list().clear();
        for (auto [tls, port] : ports) {
            listener_entry& e = listener_list().emplace_back();
            e.tls = tls;
            // The record has to be created before the port can be written into it.
            e.listener.create();
            e.listener.record()->port = port;
        }
    }
};

}  // namespace

TEST_F(web_links, scheme_and_port_from_the_setting_certificates_and_listeners) {
    // An empty certificate is enough, as the cases depend on the name it is stored under.
    certificate_store_put(certificate_store_key(str("domain"), str("*.example.com")), certificate());
    // "true" and "false" fix the scheme whatever the certificates say; an empty setting lets them
    // decide. The wildcard covers "a.b.example.com" as well, but not "example.com" itself. The
    // port is that of a listener of the chosen scheme. It stays empty when one of them has the
    // standard port, in either order, or when none has that scheme: "true" with only a plain 8080
    // gives https without a port.
    const struct {
        const char* tls_web;
        const char* host;
        std::vector<std::pair<bool, int>> listeners;
        const char* scheme;
        const char* port;
    } cases[] = {
        {"true", "pbx.other.net", {{true, 8443}}, "https", "8443"},
        {"true", "pbx.other.net", {{true, 8443}, {true, 443}}, "https", ""},
        {"true", "pbx.other.net", {{true, 443}, {true, 8443}}, "https", ""},
        {"true", "pbx.other.net", {{false, 8080}}, "https", ""},
        {"false", "pbx.example.com", {{true, 8443}, {false, 8080}}, "http", "8080"},
        {"false", "pbx.example.com", {{false, 8080}, {false, 80}}, "http", ""},
        {"", "pbx.other.net", {{true, 8443}, {false, 8081}}, "http", "8081"},
        {"", "pbx.example.com", {{true, 8443}, {false, 8081}}, "https", "8443"},  // wildcard certificate
        {"", "a.b.example.com", {{true, 8443}}, "https", "8443"},
        {"", "example.com", {{true, 8443}}, "http", ""},
    };
    for (const auto& c : cases) {
        setting(setting_http_tls_web, c.tls_web);
        listen(c.listeners);
        str scheme, port;
        use_https_scheme(str(c.host), scheme, port);
        EXPECT_EQ(text(scheme), c.scheme) << c.tls_web << " " << c.host;
        EXPECT_EQ(text(port), c.port) << c.tls_web << " " << c.host << " " << c.listeners.size();
    }
}

TEST_F(web_links, hosts_and_base_urls) {
    create_domain({str("pbx.example.com")});
    create_domain({str("localhost")});
    const int32_t dotted = find_domain_exact(str("pbx.example.com"));
    const int32_t local = find_domain_exact(str("localhost"));
    ASSERT_NE(dotted, 0);
    ASSERT_NE(local, 0);
    // This address becomes the host of the links for which no name is found.
    update_ip_routing_list(str("192.0.2.10"));
    listen({{false, 8080}});
    // The domain column holds 1 for the dotted domain and 2 for localhost, replaced by their ids
    // in the loop; 0 and 99 are passed on as they are. In "automatic" a domain without a dotted
    // name falls back to sys_adr, then to the address. In "true" domain 99 gets sys_adr only while
    // http_tls_web is "true". "false" finds no host even though both names exist.
    const struct {
        const char* mode;
        const char* sys_adr;
        const char* tls_web;
        int32_t domain;
        bool found;
        const char* base;
    } cases[] = {
        {"automatic", "", "true", 0, false, "http://192.0.2.10:8080"},  // only dotted names count
        {"automatic", "", "true", 1, true, "https://pbx.example.com"},
        {"automatic", "", "false", 1, true, "http://pbx.example.com:8080"},
        {"automatic", "sys.example.org", "false", 2, true, "http://sys.example.org:8080"},
        {"automatic", "", "false", 2, false, "http://192.0.2.10:8080"},
        {"automatic", "sys.example.org", "false", 99, true, "http://sys.example.org:8080"},
        {"true", "", "false", 2, true, "http://localhost:8080"},  // the name even when not dotted
        {"true", "sys.example.org", "true", 99, true, "https://sys.example.org"},
        {"true", "sys.example.org", "false", 99, false, "http://192.0.2.10:8080"},
        {"false", "sys.example.org", "true", 1, false, "http://192.0.2.10:8080"},
    };
    for (const auto& c : cases) {
        setting(setting_provision_domain_name, c.mode);
        setting(setting_sys_adr, c.sys_adr);
        setting(setting_http_tls_web, c.tls_web);
        const int32_t domain = c.domain == 1 ? dotted : c.domain == 2 ? local : c.domain;
        // The marks show whether a miss wrote to the outputs.
        str scheme("x"), host("x"), port("x");
        EXPECT_EQ(domain_https_host(domain, scheme, host, port), c.found) << c.mode << " " << c.domain;
        if (!c.found) {
            EXPECT_EQ(text(host), "x") << "a miss leaves the outputs";
        }
        EXPECT_EQ(text(domain_base_url(domain)), c.base) << c.mode << " " << c.sys_adr << " " << c.domain;
    }
    // Without a host of its own a domain's links take the scheme that
    // listens, never port 0.
    setting(setting_provision_domain_name, "automatic");
    setting(setting_sys_adr, "");
    // http_tls_web is still "true" from the last case above, yet a plain listener gives http even
    // when a TLS one comes first in the list. With no listener at all the link is http without a
    // port.
    const struct {
        std::vector<std::pair<bool, int>> listeners;
        const char* base;
    } schemes[] = {
        {{{true, 8443}}, "https://192.0.2.10:8443"},
        {{{true, 443}}, "https://192.0.2.10"},
        {{{true, 8443}, {false, 8080}}, "http://192.0.2.10:8080"},
        {{}, "http://192.0.2.10"},
    };
    for (const auto& c : schemes) {
        listen(c.listeners);
        EXPECT_EQ(text(domain_base_url(0)), c.base) << c.listeners.size();
    }
    // The last case left no listeners, so the domain's own name gives https with no port to add.
    setting(setting_http_tls_web, "true");
    EXPECT_EQ(text(domain_base_url(dotted)), "https://pbx.example.com");
    setting(setting_c2d_root, "https://links.example.net/pbx");
    EXPECT_EQ(text(domain_base_url(dotted)), "https://links.example.net/pbx") << "used as it stands";
}

// A port is left out when it is empty or the scheme's standard one, so https drops 443 but keeps
// 80. This holds for http and https only: another scheme keeps the colon even before an empty
// port.
TEST_F(web_links, base_url_format) {
    const struct {
        const char *scheme, *port, *url;
    } cases[] = {
        {"https", "", "https://h.example"},      {"https", "443", "https://h.example"},
        {"https", "80", "https://h.example:80"}, {"http", "80", "http://h.example"},
        {"http", "", "http://h.example"},        {"http", "443", "http://h.example:443"},
        {"ftp", "", "ftp://h.example:"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(format_base_url(str(c.scheme), str("h.example"), str(c.port))), c.url);
}

TEST_F(web_links, click_to_dial_links_encode_the_user_and_the_destination) {
    create_domain({str("pbx.example.com")});
    const int32_t domain = find_domain_exact(str("pbx.example.com"));
    setting(setting_provision_domain_name, "automatic");
    int32_t account = create_user(domain, 0, {str("41")}, str("extensions"), true, false).to_int();
    setting(setting_http_tls_web, "true");
    // The user goes out as number@domain. The encoder writes lower-case hex and encodes a blank as
    // %20, which keeps it apart from the plus sign, itself sent as %2b. No port follows the host,
    // since SetUp left no listeners.
    EXPECT_EQ(text(click_to_dial_link(account, str("+49 (30) 123"))),
              "https://pbx.example.com/remote_call.htm?user=41%40pbx.example.com&dest=%2b49%20%2830%29%20123");
    // A root of "-" gives a relative link with no scheme or host.
    setting(setting_c2d_root, "-");
    EXPECT_EQ(text(click_to_dial_link(account, str("200"))), "remote_call.htm?user=41%40pbx.example.com&dest=200");
    // A root without a closing slash gets one before the page name.
    setting(setting_c2d_root, "http://root.example");
    EXPECT_EQ(text(click_to_dial_link(account, str("200"))),
              "http://root.example/remote_call.htm?user=41%40pbx.example.com&dest=200");
}
