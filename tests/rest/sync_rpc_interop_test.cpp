// The resynchronisation resources through the web server over HTTPS, with
// curl verifying the server's certificate, served by this thread's main
// loop: what the redirection-service script receives for the system, a
// domain and an account, the domain's certificate work at most once a
// minute (on the hand clock), the GET that is no resource and the user of
// another domain.  Every peer runs under "timeout".
#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "../web/web_certificates.h"
#include "rest_curl_fixture.h"
#include "sync_rpc_recorder.h"

namespace {

class sync_rpc_interop : public rest_curl_world {
protected:
    void SetUp() override {
        rest_curl_world::SetUp();
        ASSERT_NO_FATAL_FAILURE(install_web_test_certificates());
        tls_port = open_web_listener(true);
        ASSERT_NE(tls_port, 0);
        use_hand_clock();
        install_sync_recorder(domain, a40, a41, other, o40);
        session("sys", session_level_system_admin, 0, 0);
        session("boss", session_level_domain_admin, 0, domain);
        session("u40", session_level_user, a40, domain);
        session("o40", session_level_user, o40, other);
    }
    void TearDown() override {
        remove_sync_recorder();
        scheduler_clock = CLOCK_MONOTONIC;
        rest_curl_world::TearDown();
    }
    static void session(const char* id, int32_t level, int32_t account, int32_t in) {
        http_session s;
        s.level = level;
        s.properties[str("id")] = str(account, 0);
        s.properties[str("domain")] = str(in, 0);
        session_map()[str(id)] = s;
    }
    // "STATUS BODY" of the request of the session, then the script's calls
    // since the last request (which are emptied).
    std::string request(const char* who, const char* method, const std::string& path) {
        script_calls().clear();
        const std::string port = std::to_string(tls_port);
        std::string out = serve_while("timeout 60 curl -s --resolve localhost:" + port +
                                      ":127.0.0.1 --cacert root.pem -w ' %{http_code}' -b session=" + who + " -X " +
                                      method + " 'https://localhost:" + port + path + "'");
        for (const std::string& call : script_calls()) out += " | " + call;
        return out;
    }
    int tls_port = 0;
};

}  // namespace

TEST_F(sync_rpc_interop, curl_resynchronises_each_level_and_orders_certificates_once_a_minute) {
    const std::string devices = "true 200 | reset   | add 0004F2000001 pbx.example | add 0004F2000002 pbx.example";
    EXPECT_EQ(request("sys", "POST", "/rest/system/syncrpc"),
              devices + " | add 0004F2000003 other.example");
    EXPECT_EQ(request("u40", "POST", "/rest/user/40@pbx.example/syncrpc"), devices);
    EXPECT_EQ(request("boss", "POST", "/rest/domain/pbx.example/syncrpc"),
              devices + " | acme pbx.example | acme sip.pbx.example");
    advance_clock_s(59);
    EXPECT_EQ(request("boss", "POST", "/rest/domain/pbx.example/syncrpc"), devices);
    advance_clock_s(1);
    EXPECT_EQ(request("boss", "POST", "/rest/domain/pbx.example/syncrpc"),
              devices + " | acme pbx.example | acme sip.pbx.example");

    log_capture log(log_category::webserver, 4);
    EXPECT_EQ(request("boss", "GET", "/rest/domain/pbx.example/syncrpc"), " 404");
    EXPECT_NE(log.text().find("REST: Unsupported call"), std::string::npos) << log.text();
    EXPECT_EQ(request("o40", "POST", "/rest/user/40@pbx.example/syncrpc"), " 403");
    EXPECT_EQ(request("o40", "POST", "/rest/domain/pbx.example/syncrpc"), " 403");
}
