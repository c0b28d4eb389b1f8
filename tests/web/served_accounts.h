// The account world of tests/accounts served on a plain web listener of
// loopback with the web server's own routes, for curl and Python peers:
// sessions of each level, Base64 for credentials, and curl with the Host
// of the domain "pbx.example".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../accounts/account_fixture.h"
#include "captured_connection.h"
#include "served_peer.h"
#include "core/encoding.h"
#include "system/ipfilter.h"
#include "web/http/request_dispatch.h"
#include "web/http/request_routes.h"
#include "web/http/web_sessions.h"
#include "web/installs.h"

struct served_accounts : account_world {
    void SetUp() override {
        account_world::SetUp();
        ipfilter_reset_for_test();
        install_web();
        request_dispatch_test_handler = nullptr;
        port = open_web_listener();
    }
    void TearDown() override {
        close_web_listeners();
        session_map().clear();
        request_routes_to_install() = request_routes();
        account_world::TearDown();
    }
    // A logged-in session of the level; `account` 0 for an administrator.
    static void add_session(const char* id, int32_t level, int32_t account, int32_t in_domain) {
        http_session s;
        s.level = level;
        if (account != 0) s.properties[str("id")] = str(account, 0);
        s.properties[str("domain")] = str(in_domain, 0);
        s.properties[str("login_name")] = str("tester");
        session_map()[str(id)] = s;
    }
    static std::string base64(const std::string& text) {
        return text_of(base64_encode(str(text.data(), static_cast<int>(text.size())), -1));
    }
    std::string url(const std::string& path) const { return "'http://127.0.0.1:" + std::to_string(port) + path + "'"; }
    // curl bounded in time, with the domain's Host.
    static std::string curl(const std::string& options) {
        return "timeout 60 curl -s -H 'Host: pbx.example' " + options;
    }
    int port = 0;
};
