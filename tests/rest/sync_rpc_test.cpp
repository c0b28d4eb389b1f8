// The resynchronisation resources on the world of rest_fixture.h: what the
// redirection-service script receives for the system, a domain and an
// account, the domain's certificate work started at most once a minute,
// and the refusals and unsupported methods.
#include "rest/sync_rpc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "rest_fixture.h"
#include "sync_rpc_recorder.h"

namespace {

class sync_rpc : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        use_hand_clock();
        install_sync_recorder(domain, a40, a41, other, o40);
    }
    void TearDown() override {
        remove_sync_recorder();
        scheduler_clock = CLOCK_MONOTONIC;
        rest_world::TearDown();
    }
    // "STATUS CONTENT-TYPE BODY", then the script calls, which are emptied.
    std::string post(void (*handler)(http_request&, int32_t, const str&, const str&), int32_t id,
                     const char* method = "POST") {
        script_calls().clear();
        handler(*c, id, str(method), str("ignored"));
        std::string out = queued_answer();
        for (const std::string& call : script_calls()) out += " | " + call;
        return out;
    }
};

TEST_F(sync_rpc, each_level_resets_then_adds_the_devices_in_scope) {
    bind_session(session_level_system_admin, 0, 0);
    script_calls().clear();
    rest_system_syncrpc(*c, str("POST"), str());
    EXPECT_EQ(queued_answer() + " " + std::to_string(script_calls().size()), "200 application/json true 4");
    EXPECT_EQ(script_calls().front(), "reset  ");
    EXPECT_EQ(script_calls().back(), "add 0004F2000003 other.example");
    EXPECT_EQ(post(rest_user_syncrpc, a40),
              "200 application/json true | reset   | add 0004F2000001 pbx.example | add 0004F2000002 pbx.example");
    EXPECT_EQ(post(rest_user_syncrpc, a41), "200 application/json true | reset   | add 0004F2000002 pbx.example");
    const int32_t unlisted = extension(domain, "42");
    EXPECT_EQ(post(rest_user_syncrpc, unlisted), "200 application/json true | reset  ");
}

// A loop of requests resynchronises every time but orders certificates at
// most once a minute per domain.
TEST_F(sync_rpc, the_domain_starts_its_certificate_work_once_a_minute) {
    bind_session(session_level_domain_admin, 0, domain);
    const std::string devices = "200 application/json true | reset   | add 0004F2000001 pbx.example | "
                                "add 0004F2000002 pbx.example";
    EXPECT_EQ(post(rest_domain_syncrpc, domain), devices + " | acme pbx.example | acme sip.pbx.example");
    advance_clock_s(59);
    EXPECT_EQ(post(rest_domain_syncrpc, domain), devices);
    advance_clock_s(1);
    EXPECT_EQ(post(rest_domain_syncrpc, domain), devices + " | acme pbx.example | acme sip.pbx.example");
}

struct refusal_case {
    const char* what;
    int32_t level;
    bool own_account;  // the session is a41's, else nobody's
    bool other_domain;
};

TEST_F(sync_rpc, refusals_and_unsupported_methods_reach_no_script) {
    log_capture log(log_category::webserver, 4);
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(post(rest_domain_syncrpc, domain, "GET"), "404  ");
    EXPECT_EQ(post(rest_user_syncrpc, a40, "PUT"), "404  ");
    EXPECT_NE(log.text().find("REST: Unsupported call"), std::string::npos) << log.text();
    EXPECT_EQ(post(rest_domain_syncrpc, other), "403  ");
    EXPECT_EQ(post(rest_user_syncrpc, o40), "403  ");
    c->request = str("GET /rest HTTP/1.1\r\nHost: pbx.example\r\n");
    EXPECT_EQ(route_answer("/rest/system/syncrpc", "POST"), "HTTP/1.1 403 Permission Denied");
    bind_session(session_level_user, a41, domain);
    EXPECT_EQ(post(rest_user_syncrpc, a40), "403  ");
    EXPECT_EQ(post(rest_user_syncrpc, a40, "GET"), "403  ");
    EXPECT_EQ(post(rest_domain_syncrpc, domain), "403  ");
    EXPECT_TRUE(script_calls().empty());
}

}  // namespace
