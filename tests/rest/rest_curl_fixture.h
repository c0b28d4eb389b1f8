// The REST tests with curl as the peer: the world of rest_fixture.h with
// the web server and the REST entry installed, the administrator
// "admin"/"admin-pw" of the settings, and a plain listener on loopback
// served by this thread's main loop while a peer runs (`serve_while`).
#pragma once

#include <string>

#include "../web/served_peer.h"
#include "crypto/digest.h"
#include "rest/installs.h"
#include "rest/rest_services.h"
#include "rest_fixture.h"
#include "system/control_loop.h"
#include "web/http/request_routes.h"
#include "web/installs.h"

struct rest_curl_world : rest_world {
    void SetUp() override {
        rest_world::SetUp();
        ctrl_run_mutex.unlock("rest_world", 2);
        rest_route_observer = nullptr;
        request_dispatch_test_handler = nullptr;
        connection_map().clear();  // the served connections only
        c = nullptr;
        install_web();
        install_rest();
        setting(setting_pw_user, "admin");
        setting(setting_pw_pass, std::string(md5_hex(str("admin-pw")).view()).c_str());
        setting(setting_session_timeout, "600");
        port = open_web_listener();
    }
    void TearDown() override {
        close_web_listeners();
        request_routes_to_install() = request_routes();
        rest_services_to_install() = rest_services();
        ctrl_run_mutex.lock("rest_world", 1);
        rest_world::TearDown();
    }
    // A curl command line for the path on the listener, bounded by
    // "timeout".
    std::string curl(const std::string& options, const std::string& path) const {
        return "timeout 60 curl -s -H 'Host: pbx.example' " + options + " 'http://127.0.0.1:" + std::to_string(port) +
               path + "'";
    }
    int port = 0;
};
