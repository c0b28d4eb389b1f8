// The resynchronisation resources on the world of rest_fixture.h: what the
// redirection-service script receives for the system, a domain and an
// account, the domain's certificate work started at most once a minute,
// and the refusals and unsupported methods.
#include "rest/sync_rpc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "net/net_settings.h"
#include "provisioning/rps_registration.h"
#include "rest_fixture.h"
#include "system/maintenance.h"
#include "system/registry.h"

namespace {

std::vector<std::string>& script_calls() {
    static std::vector<std::string> c;
    return c;
}

class sync_rpc : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        use_hand_clock();
        reset_syncrpc_for_test();
        script_calls().clear();
        rps_script_services_to_install().js_rps = [](const str& op, const str& mac, const str& d, int32_t, int32_t) {
            script_calls().push_back(std::string(op.view()) + " " + std::string(mac.view()) + " " + std::string(d.view()));
        };
        maintenance_services_to_install().acme_create = [](const std::vector<str>& hosts) {
            for (const str& h : hosts) script_calls().push_back("acme " + std::string(h.view()));
        };
        set_net_setting_reader(ctrl_read_registry);
        ctrl_write_setting(setting_provuser4, str("maker-account"));
        ctrl_write_setting(setting_acme_url, str("https://acme.test/directory"));
        row(table_id::domain_alias, {{"domain", std::to_string(domain)}, {"name", "sip.pbx.example"}});
        device("0004F2000001", domain, std::to_string(a40));
        device("0004F2000002", domain, std::to_string(a41) + " " + std::to_string(a40));
        device("0004F2000003", other, std::to_string(o40));
    }
    void TearDown() override {
        rps_script_services_to_install().js_rps = nullptr;
        maintenance_services_to_install().acme_create = nullptr;
        set_net_setting_reader(nullptr);
        ctrl_write_setting(setting_provuser4, str());
        ctrl_write_setting(setting_acme_url, str());
        scheduler_clock = CLOCK_MONOTONIC;
        rest_world::TearDown();
    }
    static void device(const char* mac, int32_t in, const std::string& users) {
        row(table_id::macs, {{"adr", mac}, {"domain", std::to_string(in)}, {"user", users}});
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
    rest_system_syncrpc(*c, str("POST"), str());
    EXPECT_EQ(queued_answer(), "403  ");
    bind_session(session_level_user, a41, domain);
    EXPECT_EQ(post(rest_user_syncrpc, a40), "403  ");
    EXPECT_EQ(post(rest_user_syncrpc, a40, "GET"), "403  ");
    EXPECT_EQ(post(rest_domain_syncrpc, domain), "403  ");
    EXPECT_TRUE(script_calls().empty());
}

}  // namespace
