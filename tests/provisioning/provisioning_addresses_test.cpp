// Where generated files send devices: the provisioning host, the SIP
// listeners and proxies, file URLs by the device's own scheme, and the
// filter of repeated parameter lines with its secret ranges.
#include "provisioning/provisioning_addresses.h"

#include <gtest/gtest.h>

#include "../log_capture.h"
#include "device_world.h"
#include "net/ip_adr.h"
#include "net/net_settings.h"
#include "system/control_loop.h"

namespace {

struct provisioning_address : device_world {
    str loopback4 = parse_ip_address(str("127.0.0.1"));
    str loopback6 = parse_ip_address(str("::1"));
};

TEST_F(provisioning_address, host_in_its_order) {
    // An empty provaddress falls through to the domain's own host.
    ctrl_write_setting(setting_provision_domain_name, str("true"));
    EXPECT_EQ(s(provisioning_host(domain, loopback4)), "pbx.test");
    // Without a host of the domain: the redirect URL's host, else the local
    // address towards the device.
    ctrl_write_setting(setting_provision_domain_name, str("false"));
    EXPECT_EQ(s(provisioning_host(domain, loopback4)), "127.0.0.1");
    EXPECT_EQ(s(provisioning_host(0, loopback6)), "[::1]");
    ctrl_write_setting(setting_provredirect, str("https://redirect.example:8443/prov"));
    EXPECT_EQ(s(provisioning_host(domain, loopback4)), "redirect.example:8443/prov");
    ctrl_write_setting(setting_provaddress, str("prov.example"));
    EXPECT_EQ(s(provisioning_host(domain, loopback4)), "redirect.example:8443/prov");
    ctrl_write_setting(setting_provision_domain_name, str("true"));
    EXPECT_EQ(s(provisioning_host(domain, loopback4)), "prov.example");
}

TEST_F(provisioning_address, sip_listeners_by_the_device_address) {
    net_ipv4_enabled = net_ipv6_enabled = true;
    struct listener_case {
        const char* setting;
        const char* device;
        const char* result;
    } cases[] = {
        {"5061", "::1", "[::1]:5061"},
        {"5061", "127.0.0.1", "127.0.0.1:5061"},
        {"10.0.0.1:5080", "127.0.0.1", "10.0.0.1:5080"},
        {"10.0.0.1:5080  127.0.0.1:5070", "127.0.0.1", "127.0.0.1:5070"},
        {"10.0.0.1:5080 10.0.0.2:5070", "127.0.0.1", "10.0.0.1:5080"},
        {"10.0.0.1:5080 5090", "127.0.0.1", "127.0.0.1:5090"},
    };
    for (const listener_case& c : cases) {
        ctrl_write_setting(setting_ip_sip_tls_port, str(c.setting));
        EXPECT_EQ(s(sip_listen_address_for_transport(str("tls"), parse_ip_address(str(c.device))).to_string()),
                  c.result)
            << c.setting << " " << c.device;
    }
    ctrl_write_setting(setting_ip_sip_udp_port, str(""));
    EXPECT_TRUE(sip_listen_address_for_transport(str("udp"), loopback4).is_empty());
}

TEST_F(provisioning_address, sip_proxy_rules_then_transports) {
    log_capture log(log_category::prov, 9);
    set(table_id::domains, domain, "prov_proxy", " 10.0.0.0/8/proxy.example:5080/TLS 127.0.0.0/8/edge.example ");
    str host, port, transport("unchanged");
    EXPECT_TRUE(select_sip_proxy(domain, a40, loopback4, host, port, transport));
    EXPECT_EQ(s(host) + "|" + s(port) + "|" + s(transport), "edge.example||");
    EXPECT_TRUE(select_sip_proxy(domain, a40, parse_ip_address(str("10.1.2.3")), host, port, transport));
    EXPECT_EQ(s(host) + "|" + s(port) + "|" + s(transport), "proxy.example|5080|tls");
    transport = str("unchanged");
    str other = parse_ip_address(str("192.168.1.5"));
    EXPECT_FALSE(select_sip_proxy(domain, a40, other, host, port, transport));
    EXPECT_EQ(s(transport), "unchanged");
    ctrl_write_setting(setting_siptrans, str("UDP"));
    EXPECT_FALSE(select_sip_proxy(domain, a40, other, host, port, transport));
    EXPECT_EQ(s(transport), "udp");
    set(table_id::domains, domain, "siptrans", "tcp");
    EXPECT_FALSE(select_sip_proxy(domain, a40, other, host, port, transport));
    EXPECT_EQ(s(transport), "tcp");
    set(table_id::extensions, kind_row(a40), "siptrans", "TLS");
    EXPECT_FALSE(select_sip_proxy(domain, a40, other, host, port, transport));
    EXPECT_EQ(s(transport), "tls");
    EXPECT_NE(log.text().find("Setting user transport layer to tls"), std::string::npos);
}

TEST_F(provisioning_address, urls_follow_the_request_scheme) {
    listener_entry& web = listener_list().emplace_back();
    web.type = listener_protocol::web;
    ASSERT_TRUE(web.listener.listen(0, loopback4, false));
    listener_entry& secure = listener_list().emplace_back();
    secure.type = listener_protocol::web;
    secure.tls = true;
    ASSERT_TRUE(secure.listener.listen(0, loopback4, true));
    std::string tls_port = std::to_string(secure.port()), web_port = std::to_string(web.port());
    ctrl_write_setting(setting_provaddress, str("prov.example"));
    ctrl_write_setting(setting_provision_domain_name, str("true"));
    device_parameters p;
    p[str("ip")] = loopback4;
    p[str("http_scheme")] = str("https://");
    p[str("http_host")] = str("pbx.test:8443");
    EXPECT_EQ(s(provisioning_url(domain, p, str("a.cfg"), false)), "https://pbx.test:8443/a.cfg");
    p[str("http_scheme")] = str("http://");
    p[str("http_host")] = str("10.1.1.1:8080");
    p[str("host")] = str("10.1.1.1");
    EXPECT_EQ(s(provisioning_url(domain, p, str("a.cfg"), false)), "http://10.1.1.1:8080/a.cfg");
    EXPECT_EQ(s(provisioning_url(domain, p, str("a.cfg"), true)), "https://prov.example:" + tls_port + "/a.cfg");
    p[str("host")] = str("phones.example");
    EXPECT_EQ(s(provisioning_url(domain, p, str("a.cfg"), true)), "https://phones.example:" + tls_port + "/a.cfg");
    p[str("host")] = str("0.0.0.0");
    EXPECT_EQ(s(provisioning_url(domain, p, str("a.cfg"), true)), "https://0.0.0.0:" + tls_port + "/a.cfg");
    p.erase(str("http_scheme"));  // TFTP: the port is always written
    EXPECT_EQ(s(provisioning_url(domain, p, str("a.cfg"), false)), "http://prov.example:" + web_port + "/a.cfg");
    EXPECT_EQ(s(provisioning_url(domain, p, str("a.cfg"), true)), "https://prov.example:" + tls_port + "/a.cfg");
}

TEST_F(provisioning_address, repeated_parameters_are_dropped_with_their_secrets) {
    log_capture log(log_category::prov, 9);
    struct filter_case {
        const char* text;
        const char* result;
    } cases[] = {
        {"a=1\nb=2\na=3\n", "a=1\nb=2\n"},
        {"a=1\na=2\nb=1\n", "a=1\na=2\nb=1\n"},
        {"#x=1\n#x=2\nplain line\n", "#x=1\n#x=2\nplain line\n"},
        {"security.x=1\nsecurity.y=2\nsecurity.x=3\n", "security.x=1\nsecurity.y=2\nsecurity.x=3\n"},
        {"a=1\nb=2\n a = 3\nlast a=4", "a=1\nb=2\nlast a=4"},
    };
    for (const filter_case& c : cases) {
        secret_ranges none;
        EXPECT_EQ(s(filter_duplicate_parameters(domain, str(c.text), none)), c.result) << c.text;
    }
    EXPECT_NE(log.text().find("Filtering parameter a"), std::string::npos);
    // p=SECRET at 2, a dropped line holding a secret, then q=TOKEN.
    str text("p=SECRET\na=1\na2=x\na=SECRET2\nq=TOKEN\n");
    secret_ranges secrets = {{2, 6}, {20, 7}, {30, 5}};
    str out = filter_duplicate_parameters(domain, text, secrets);
    EXPECT_EQ(s(out), "p=SECRET\na=1\na2=x\nq=TOKEN\n");
    EXPECT_EQ(secrets, (secret_ranges{{2, 6}, {20, 5}}));
    EXPECT_EQ(s(out.substr(20, 5)), "TOKEN");
}

}  // namespace
