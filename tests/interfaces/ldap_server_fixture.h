// The LDAP server against Debian's ldap-utils, openssl and Python on
// loopback: the web server's listeners for REST, LDAP and LDAPS, served by
// this thread's main loop while a peer runs (`serve_while`), with the test
// certificates (LDAPTLS_CACERT root.pem).  The domain "sales.test" and its
// extensions 41 and 42 are made over REST by curl as the administrator;
// every peer runs under "timeout".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "../serve_while.h"
#include "../web/served_peer.h"
#include "accounts/account_lookup.h"
#include "served_api_world.h"

struct ldap_server_world : served_api_world {
    // The passwords of extension 41 (42 has its own of each kind).
    static constexpr const char* sip_41 = "sip-41-secret";
    static constexpr const char* web_41 = "web-41-secret";
    static constexpr const char* ldap_41 = "ldap-41-secret";

    void SetUp() override {
        served_api_world::SetUp();
        if (HasFatalFailure()) return;
        web_port = listen(listener_protocol::web, false);
        ldap_port = listen(listener_protocol::ldap, false);
        ldaps_port = listen(listener_protocol::ldap, true);
        ASSERT_EQ(rest("POST", "/rest/system/domains", "[\"sales.test\"]"), "\"ok\"");
        for (const char* name : {"41", "42"}) {
            std::string n = name;
            ASSERT_EQ(rest("POST", "/rest/domain/sales.test/addacc",
                           "{\"type\":\"extensions\",\"account_ext\":\"" + n + "\",\"password\":\"sip-" + n +
                               "-secret\",\"web_pass\":\"web-" + n + "-secret\"}"),
                      "{}");
            ASSERT_EQ(account_setting(n, "ldap_pass", "ldap-" + n + "-secret"), "{}");
        }
        domain = find_domain_exact(str("sales.test"));
        a41 = find_account(domain, str("41"));
        a42 = find_account(domain, str("42"));
        ASSERT_NE(a41, 0);
        ASSERT_NE(a42, 0);
    }
    // The body of the answer to a REST request of the administrator.
    std::string rest(const char* method, const std::string& path, const std::string& body) const {
        return serve_while("timeout 60 curl -s -u admin:admin-pw -H 'Content-Type: application/json' -X " +
                           std::string(method) + " --data-binary '" + body +
                           "' 'http://127.0.0.1:" + std::to_string(web_port) + path + "'");
    }
    // Sets one setting of an account of sales.test over REST; the answer.
    std::string account_setting(const std::string& account, const char* name, const std::string& value) const {
        return rest("POST", "/rest/domain/sales.test/account/" + account + "/user_settings",
                    "{\"table\":\"users\",\"settings\":[{\"name\":\"" + std::string(name) + "\",\"value\":\"" + value +
                        "\"}]}");
    }
    // A command line of an ldap-utils client, trusting the test root.
    static std::string ldap_tool(const std::string& tool) {
        return "LDAPTLS_CACERT=root.pem LDAPTLS_REQCERT=demand timeout 30 " + tool + " ";
    }
    std::string url(bool tls) const {
        return tls ? "ldaps://127.0.0.1:" + std::to_string(ldaps_port)
                   : "ldap://127.0.0.1:" + std::to_string(ldap_port);
    }

    int web_port = 0, ldap_port = 0, ldaps_port = 0;
    int32_t domain = 0, a41 = 0, a42 = 0;
};
