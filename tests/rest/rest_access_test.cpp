// Who may use a REST resource: Basic credentials (the settings'
// administrator, "admins" rows, an extension's web password) and sessions
// of every level against each check, whitelists with their log line,
// failed Basic credentials counted towards the blacklist, the super
// administrator's flag, the trunk check's own 403 and the one-time grant.
#include "rest/rest_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file.h"
#include "crypto/digest.h"
#include "rest_fixture.h"
#include "system/blacklist.h"
#include "system/first_credentials.h"
#include "web/http/access_tiers.h"
#include "web/http/address_whitelists.h"
#include "web/http/request_routes.h"

namespace {
class rest_access_test : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        use_hand_clock();
        c->host = str("pbx.example");
        setting(setting_pw_user, "admin");
        setting(setting_pw_pass, std::string(md5_hex(str("admin-pw")).view()).c_str());
        setting(setting_blacklist_attempts, "10");
        setting(setting_blacklist_period, "1000");
        admin_row("sys", "", "sys-pw", "");
        admin_row("empty", "", "", "");
        admin_row("dom", std::to_string(domain).c_str(), "dom-pw", "");
        admin_row("far", std::to_string(domain).c_str(), "far-pw", "198.51.100.0/24");
        set_ext(a40, "web_pass", "web-pw");
        set_ext(a41, "web_pass", "web-pw41");
    }
    static void admin_row(const char* name, const char* in, const char* password, const char* adr) {
        db_table& admins = memory_table(table_id::admins);
        int row = admins.new_row(false);
        admins.set(row, str("name"), str(name), db_write::none);
        admins.set(row, str("domain"), str(in), db_write::none);
        admins.set(row, str("password"), str(password), db_write::none);
        admins.set(row, str("adr"), str(adr), db_write::none);
    }
    void no_identity() {
        c->request = str("GET /rest HTTP/1.1\r\nHost: pbx.example\r\n");
        c->set_session(str());
        session_map().clear();
    }
    // The checks as one text: system, super, domain, other domain, user 40,
    // user 41, user 40 of the other domain.
    std::string verdicts() {
        std::string out;
        for (bool passed :
             {rest_is_system_admin(*c), rest_is_super_admin(*c, true), rest_is_domain_admin(*c, domain),
              rest_is_domain_admin(*c, other), rest_is_user(*c, a40), rest_is_user(*c, a41), rest_is_user(*c, o40)})
            out += passed ? '+' : '-';
        return out;
    }
};
}  // namespace

// Basic credentials and sessions against every check.
TEST_F(rest_access_test, credentials_and_sessions_against_each_check) {
    struct basic_case {
        const char* credentials;
        const char* verdicts;  // system super domain other user40 user41 other40
    } basic_cases[] = {
        {"admin:admin-pw", "+++++++"},
        {"admin:", "-------"},  // never an empty password
        {"admin:wrong", "-------"},
        {"Admin:admin-pw", "-------"},
        {"sys:sys-pw", "+-+++++"},
        {"empty:", "-------"},  // a row with an empty password never matches
        {"dom:dom-pw", "--+-++-"},
        {"dom:sys-pw", "-------"},
        {"far:far-pw", "-------"},  // outside the row's whitelist
        {"40:web-pw", "----+--"},
        {"41:web-pw", "-------"},
        {"40:", "-------"},
    };
    for (const basic_case& b : basic_cases) {
        basic(b.credentials);
        EXPECT_EQ(verdicts(), b.verdicts) << b.credentials;
    }
    struct session_case {
        int32_t level;
        bool of_domain;  // the session's domain is "pbx.example" (else "other.example")
        const char* verdicts;
    } session_cases[] = {
        {session_level_super_admin, true, "+++++++"},  {session_level_system_admin, true, "+-+++++"},
        {session_level_domain_admin, true, "--+-++-"}, {session_level_domain_admin, false, "---+--+"},
        {session_level_user, true, "----+--"},         {session_level_none, true, "-------"},
    };
    for (const session_case& s : session_cases) {
        no_identity();
        bind_session(s.level, a40, s.of_domain ? domain : other);
        EXPECT_EQ(verdicts(), s.verdicts) << s.level << " " << s.of_domain;
    }
    no_identity();
    EXPECT_EQ(verdicts(), "-------");
    // Failed Basic credentials refuse even with a session that would pass.
    bind_session(session_level_super_admin, 0, 0);
    basic("admin:wrong");
    EXPECT_EQ(verdicts(), "-------");
}

// An extension's own password passes only without a second factor.
TEST_F(rest_access_test, the_web_password_needs_no_second_factor) {
    request_routes_to_install().check_second_factor = [](int32_t, const str& code) { return !code.empty(); };
    basic("40:web-pw");
    EXPECT_FALSE(rest_is_user(*c, a40));
    request_routes_to_install() = request_routes();
    EXPECT_TRUE(rest_is_user(*c, a40));
}

// The caller's tier, which the dispatchers hold each route to, is what the
// checks decide: a right password from outside its whitelist, and an
// extension's password that a second factor guards, are no tier at all,
// from this peer (192.0.2.1) and as from 127.0.0.1, which passes every
// whitelist.
TEST_F(rest_access_test, the_callers_tier_is_what_the_checks_decide) {
    setting(setting_pw_adr, "10.0.0.0/8");
    admin_row("near", "", "near-pw", "192.0.2.0/24");
    admin_row("away", "", "away-pw", "203.0.113.0/24");
    // 41 asks for a second factor, 40 does not.
    static int32_t guarded = 0;
    guarded = a41;
    request_routes_to_install().check_second_factor = [](int32_t account, const str& code) {
        return account != guarded || !code.empty();
    };
    const struct {
        const char* credentials;
        access_tier here, from_loopback;  // in the domain
        access_tier anywhere;             // domain 0, from this peer
    } cases[] = {
        {"admin:admin-pw", access_tier::anyone, access_tier::super_admin, access_tier::anyone},
        {"near:near-pw", access_tier::system_admin, access_tier::system_admin, access_tier::system_admin},
        {"away:away-pw", access_tier::anyone, access_tier::system_admin, access_tier::anyone},
        {"dom:dom-pw", access_tier::domain_admin, access_tier::domain_admin, access_tier::domain_admin},
        {"far:far-pw", access_tier::anyone, access_tier::domain_admin, access_tier::anyone},
        {"40:web-pw", access_tier::user, access_tier::user, access_tier::user},
        {"41:web-pw41", access_tier::anyone, access_tier::anyone, access_tier::anyone},
        {"ops:guess", access_tier::anyone, access_tier::anyone, access_tier::anyone},
    };
    for (const auto& t : cases) {
        for (const char* peer : {"192.0.2.1", "127.0.0.1"}) {
            c->peer = ip_adr::from_bytes(parse_ip_address(str(peer)), 40000);
            basic(t.credentials);
            const access_tier tier = caller_tier(*c, domain);
            EXPECT_EQ(tier, std::string(peer) == "127.0.0.1" ? t.from_loopback : t.here) << t.credentials << " " << peer;
            EXPECT_EQ(rest_is_super_admin(*c, true), tier == access_tier::super_admin) << t.credentials << " " << peer;
            EXPECT_EQ(rest_is_system_admin(*c), tier_reaches(tier, access_tier::system_admin))
                << t.credentials << " " << peer;
            EXPECT_EQ(rest_is_domain_admin(*c, domain), tier_reaches(tier, access_tier::domain_admin))
                << t.credentials << " " << peer;
            const int32_t own = t.credentials[0] == '4' ? (t.credentials[1] == '0' ? a40 : a41) : a40;
            EXPECT_EQ(rest_is_user(*c, own), tier_reaches(tier, access_tier::user)) << t.credentials << " " << peer;
        }
        c->peer = ip_adr::from_bytes(parse_ip_address(str("192.0.2.1")), 40000);
        basic(t.credentials);
        EXPECT_EQ(caller_tier(*c, 0), t.anywhere) << t.credentials;
    }
    request_routes_to_install() = request_routes();
}

// The super administrator's flag refuses everyone while pw_pass is empty.
TEST_F(rest_access_test, the_super_administrator_flag_needs_a_password) {
    bind_session(session_level_super_admin, 0, 0);
    EXPECT_TRUE(rest_is_super_admin(*c, true));
    setting(setting_pw_pass, "");
    EXPECT_FALSE(rest_is_super_admin(*c, true));
    EXPECT_TRUE(rest_is_super_admin(*c, false));
    EXPECT_TRUE(rest_is_system_admin(*c));
    no_identity();
    basic("admin:");
    EXPECT_FALSE(rest_is_super_admin(*c, false));
    EXPECT_FALSE(rest_is_system_admin(*c));
}

// Whitelists: a refused peer logs one line per refused check; 127.0.0.1
// always passes; an empty list allows all.
TEST_F(rest_access_test, whitelists_refuse_with_one_log_line) {
    log_capture log(log_category::webserver, 4);
    setting(setting_pw_adr, "10.0.0.0/8 203.0.113.7");
    basic("admin:admin-pw");
    EXPECT_FALSE(rest_is_system_admin(*c));
    EXPECT_EQ(log.text(), "Address 192.0.2.1 in not on whitelist 10.0.0.0/8 203.0.113.7\n");
    c->peer = ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 40000);
    EXPECT_TRUE(rest_is_system_admin(*c));
    c->peer = ip_adr::from_bytes(parse_ip_address(str("203.0.113.7")), 40000);
    EXPECT_TRUE(rest_is_system_admin(*c));
    c->peer = ip_adr::from_bytes(parse_ip_address(str("2001:db8::1")), 40000);
    EXPECT_FALSE(rest_is_system_admin(*c));
    EXPECT_NE(log.text().find("Address [2001:db8::1] in not on whitelist"), std::string::npos) << log.text();
    EXPECT_TRUE(whitelist_allows(str(""), parse_ip_address(str("198.51.100.1"))));
    EXPECT_TRUE(whitelist_allows(str("10.0.0.0/8"), parse_ip_address(str("127.0.0.1"))));
    EXPECT_FALSE(whitelist_allows(str("10.0.0.0/8"), parse_ip_address(str("127.0.0.2"))));
    EXPECT_TRUE(whitelist_allows(str("10.0.0.0/8"), parse_ip_address(str("10.1.2.3"))));
}

// A request with Basic credentials that name nobody counts 4 points (a
// domain's host) towards the blacklist once, however many of its checks
// refuse it: with blacklist_attempts 1 the fourth such request blacklists
// the peer.
TEST_F(rest_access_test, failed_basic_credentials_count_towards_the_blacklist) {
    setting(setting_blacklist_attempts, "1");
    for (int request = 0; request < 3; ++request) {
        basic("admin:guess");
        EXPECT_FALSE(rest_is_system_admin(*c));
        EXPECT_FALSE(rest_is_super_admin(*c, false));
        EXPECT_FALSE(rest_is_domain_admin(*c, domain));
        EXPECT_FALSE(rest_is_user(*c, a40));
        EXPECT_EQ(auth_failure_weight(c->peer.address), 4 * (request + 1));
    }
    EXPECT_NE(ipfilter_check(c->peer, ipfilter_transport::http), ipfilter_verdict::black);
    basic("admin:guess");
    EXPECT_FALSE(rest_is_user(*c, a40));
    EXPECT_EQ(ipfilter_check(c->peer, ipfilter_transport::http), ipfilter_verdict::black);
}

// trunk_dom_admin "false" leaves trunks to system administrators; the
// check answers its own 403.
TEST_F(rest_access_test, the_trunk_check_answers_its_own_refusal) {
    struct trunk_case {
        const char* setting;
        const char* credentials;
        bool passes;
    } cases[] = {{"true", "dom:dom-pw", true},
                 {"", "dom:dom-pw", true},
                 {"false", "dom:dom-pw", false},
                 {"false", "sys:sys-pw", true},
                 {"true", "40:web-pw", false}};
    for (const trunk_case& t : cases) {
        setting(setting_trunk_dom_admin, t.setting);
        basic(t.credentials);
        sent().clear();
        EXPECT_EQ(rest_is_trunk_admin(*c, domain), t.passes) << t.setting << " " << t.credentials;
        if (t.passes)
            EXPECT_EQ(sent(), "");
        else
            EXPECT_EQ(sent().substr(0, sent().find("\r\n")), "HTTP/1.1 403 Permission Denied");
    }
}

// The agent group: the "acd" permission of a session's user, and the agent
// list of the manager check.
TEST_F(rest_access_test, agent_groups_by_permission_and_agent_list) {
    db_table& acds = memory_table(table_id::acds);
    int row = acds.new_row(false);
    memory_table(table_id::users).set(acd, str("id"), str(row, 0), db_write::none);
    bind_session(session_level_user, a41, domain);
    EXPECT_FALSE(rest_is_user(*c, acd));
    EXPECT_FALSE(rest_is_acd_manager(*c, a41, acd));
    // Names and patterns; "*" is every extension of the domain.
    struct agents_case {
        const char* agents;
        bool manager;
    } cases[] = {{"40 4*", true}, {"40", false}, {"41", true}, {"40 4?", true},
                 {"*", true},     {"5*", false}, {"", false}};
    for (const agents_case& a : cases) {
        acds.set(row, str("all_agents"), str(a.agents), db_write::none);
        EXPECT_EQ(rest_is_acd_manager(*c, a41, acd), a.manager) << a.agents;
        EXPECT_FALSE(rest_has_acd_permission(*c, a41, acd)) << a.agents;
    }
    // Another extension's session is not a41.
    bind_session(session_level_user, a40, domain);
    acds.set(row, str("all_agents"), str("*"), db_write::none);
    EXPECT_FALSE(rest_is_acd_manager(*c, a41, acd));
}

// Only the first passing check of a connection takes the connection's own
// weight off the peer's count of HTTP connections; what the peer's other
// connections added stays.
TEST_F(rest_access_test, access_is_granted_once_per_connection) {
    setting(setting_blacklist_conthres, "100");
    auto counted = [] {
        std::vector<str> out;
        blacklist_connection_counts_json(out);
        return out.size() == 1 ? std::string(out[0].view()) : std::to_string(out.size()) + " counts";
    };
    c->connection_weight = 3;
    c->connection_ticket = ipfilter_count_connection(c->peer, ipfilter_transport::http, 3);
    ipfilter_count_connection(c->peer, ipfilter_transport::http, 3);  // another connection's
    EXPECT_NE(counted().find("\"count\":6}"), std::string::npos) << counted();
    basic("admin:admin-pw");
    EXPECT_FALSE(c->access_granted);
    EXPECT_TRUE(rest_is_system_admin(*c));
    EXPECT_TRUE(c->access_granted);
    EXPECT_NE(counted().find("\"count\":3}"), std::string::npos) << counted();
    ipfilter_count_connection(c->peer, ipfilter_transport::http, 3);
    EXPECT_TRUE(rest_is_domain_admin(*c, domain));
    EXPECT_NE(counted().find("\"count\":6}"), std::string::npos) << counted();
}

// The password that a new installation writes to "admin_password.txt"
// passes as Basic credentials; an empty or wrong one does not, and each
// request with one counts towards the blacklist.
TEST_F(rest_access_test, the_first_password_passes_as_basic_credentials) {
    setting(setting_pw_pass, "");
    setting(setting_blacklist_attempts, "1");
    write_first_credentials();
    std::string line(read_file(str(admin_password_file), false).view());
    ASSERT_EQ(line.size(), 6u + 16u + 1u) << line;
    basic(line.substr(0, line.size() - 1));
    EXPECT_TRUE(rest_is_system_admin(*c));
    EXPECT_TRUE(rest_is_super_admin(*c, true));
    for (const char* wrong : {"admin:", "admin:x", "admin"}) {
        basic(wrong);
        EXPECT_FALSE(rest_is_system_admin(*c)) << wrong;
    }
    EXPECT_NE(ipfilter_check(c->peer, ipfilter_transport::http), ipfilter_verdict::black);
    basic("admin");
    EXPECT_FALSE(rest_is_system_admin(*c));
    EXPECT_EQ(ipfilter_check(c->peer, ipfilter_transport::http), ipfilter_verdict::black);
    // A second run leaves the password alone.
    write_first_credentials();
    EXPECT_EQ(std::string(read_file(str(admin_password_file), false).view()), line);
}
