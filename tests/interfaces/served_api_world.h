// The web server's listeners served in this test program, for the interop
// tests of this folder whose peers reach them on loopback: fresh tables
// and settings, no sessions, the web, REST and interface installs, the test
// certificates (root.pem trusts them) and the system administrator
// "admin"/"admin-pw".  The listeners a case opens are closed at its end.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../web/web_certificates.h"
#include "crypto/digest.h"
#include "db/schema.h"
#include "interfaces/installs.h"
#include "net/listening_ports.h"
#include "rest/installs.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "web/http/web_sessions.h"
#include "web/installs.h"

struct served_api_world : testing::Test {
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        init_settings();
        ipfilter_reset_for_test();
        session_map().clear();  // the logins of an earlier case of the process
        install_web();
        install_rest();
        install_interfaces();
        ASSERT_NO_FATAL_FAILURE(install_web_test_certificates());
        setting(setting_pw_user, "admin");
        setting(setting_pw_pass, std::string(md5_hex(str("admin-pw")).view()));
    }
    void TearDown() override { close_web_listeners(); }

    static void setting(int index, const std::string& value) {
        ctrl_write_registry(index, str(value.data(), static_cast<int>(value.size())), false);
    }
    // A listener of the protocol on 127.0.0.1 at a free port: the port.
    static int listen(listener_protocol type, bool tls) {
        listener_entry& l = listener_list().emplace_back();
        l.type = type;
        l.tls = tls;
        EXPECT_TRUE(l.listener.listen(0, parse_ip_address(str("127.0.0.1")), tls));
        return l.port();
    }
};
