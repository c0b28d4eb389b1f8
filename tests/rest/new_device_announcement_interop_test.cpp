// A browser learns of a new device: a Python websockets client of a
// logged-in user waits while curl, as a Yealink phone without a "macs"
// row, fetches its file; the model script (a fake naming the vendor) lets
// the phone into the list of new devices and the client receives
// {"prov":"true"}.  Every peer runs under "timeout".
#include <gtest/gtest.h>

#include <string>

#include "../run_command.h"
#include "../test_sources.h"
#include "../web/served_peer.h"
#include "core/encoding.h"
#include "core/file.h"
#include "provisioning/device_models.h"
#include "provisioning/new_devices.h"
#include "provisioning/pnp_definitions.h"
#include "provisioning/pnp_files.h"
#include "rest/installs.h"
#include "rest_fixture.h"
#include "system/control_loop.h"
#include "web/http/request_routes.h"
#include "web/installs.h"

namespace {

// Reads the provisioning files from the source tree, so the test depends on no installed copy. The
// two numbers of the reader's signature are ignored.
str shipped(const str& name, int32_t, int32_t) {
    return read_file(str(test_source_file("../data/web/" + std::string(name.view())).c_str()), true);
}

class new_device_announcement : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        // The lock is free while the test serves connections. TearDown takes it again before the
        // base class cleans up, so the two calls must stay paired.
        ctrl_run_mutex.unlock("rest_world", 2);
        rest_route_observer = nullptr;
        request_dispatch_test_handler = nullptr;
        connection_map().clear();
        // The map was just emptied, so the base fixture's connection must not be used any more.
        c = nullptr;
        install_web();
        install_rest();
        setting(setting_session_timeout, "600");
        setting(setting_max_tcp_length, "16777216");
        port = open_web_listener();
        reset_new_devices_for_test();
        // The reader and the name of the description come before the reload, which needs both.
        pnp_file_services_to_install().get_file_nobom = shipped;
        setting(setting_pnp_description, "pnp.xml");
        reload_pnp_descriptions(0, [](const str&, int32_t) { return false; });
        // Only the first seven characters of the agent count. Model and version are constants, not
        // parsed from it; for another agent "out" stays as it was.
        device_model_services_to_install().js_get_vendor_model_http = [](const str&, const str& agent,
                                                                         device_model& out) {
            if (agent.left(7) != "Yealink") return false;
            out = device_model{str("Yealink"), str("SIP-T46S"), str("66.85.0.5")};
            return true;
        };
    }
    // The services, routes and lists outlive the fixture, so each is put back before the next
    // test.
    void TearDown() override {
        device_model_services_to_install() = device_model_services();
        pnp_file_services_to_install().get_file_nobom = nullptr;
        reset_pnp_definitions_for_test();
        reset_new_devices_for_test();
        close_web_listeners();
        request_routes_to_install() = request_routes();
        ctrl_run_mutex.lock("rest_world", 1);
        rest_world::TearDown();
    }
    // A missing interpreter and a missing module both give a non-zero status, and the test is then
    // skipped rather than failed.
    bool has_websockets() const {
        return system((std::string(debian_python3) + " -c 'import websockets' >/dev/null 2>&1").c_str()) == 0;
    }
    int port = 0;
};

}  // namespace

TEST_F(new_device_announcement, a_browser_hears_of_an_unknown_phone) {
    if (!has_websockets()) GTEST_SKIP() << "Python websockets (python3-websockets) is not installed";
    add_user_session("sa1", a40, domain, "");
    std::string p = std::to_string(port);
    // The trailing "&" lets the phone's commands run beside the client in one shell. Their "wait"
    // ends only after the client has, so "cat" prints a complete ws.out.
    std::string client = "timeout 90 " + std::string(debian_python3) + " " +
                         test_source_file("rest/websocket_client.py") + " " + p +
                         " await sa1 60 '{\"prov\":\"true\"}' > ws.out &";
    // The phone fetches once the client listens (bounded wait).
    std::string phone =
        "for i in $(seq 300); do grep -q listening ws.out && break; sleep 0.1; done; "
        "timeout 60 curl -s -o /dev/null -H 'Host: pbx.example' "
        "-A 'Yealink SIP-T46S 66.85.0.5 00:15:65:ab:cd:ef' http://127.0.0.1:" +
        p +
        "/001565abcdef.cfg; "
        "wait; cat ws.out";
    std::string out = serve_while(client + " " + phone);
    EXPECT_EQ(out, "listening\ngot {\"prov\":\"true\"}\n");
    // The phone asked with lower case digits in the file name; the list is queried with the six
    // decoded bytes, not with text.
    EXPECT_TRUE(is_new_device(hex_decode(str("001565ABCDEF"))));
}
