// The session login and the session resource: the administrators' and an
// extension's logins with the session they leave, what a session answers
// to GET, logging out, empty and wrong proofs (counted towards the
// blacklist), the second factor and the temporary password of an
// extension, and the challenge form.
#include "rest/login/session_login.h"

#include <gtest/gtest.h>

#include <string>

#include "accounts/account_settings.h"
#include "apps/address_maps.h"
#include "core/clock.h"
#include "login_fixture.h"
#include "system/blacklist.h"

namespace {
class session_login_test : public login_world {};

bool is_session_id(const std::string& body) {
    if (body.size() != 22 || body.front() != '"' || body.back() != '"') return false;
    for (size_t i = 1; i + 1 < body.size(); ++i)
        if (!((body[i] >= '0' && body[i] <= '9') || (body[i] >= 'a' && body[i] <= 'z'))) return false;
    return true;
}
}  // namespace

// The administrator's login answers the new id as a JSON string with the
// cookie; GET shows the session; DELETE ends it and clears the cookie.
TEST_F(session_login_test, administrator_logs_in_uses_and_logs_out) {
    std::string answer = request("POST", "{\"name\":\"auth\",\"value\":\"admin " + proof("admin-pw") + "\"}");
    std::string id = body_of(answer);
    ASSERT_TRUE(is_session_id(id)) << answer;
    id = id.substr(1, 20);
    EXPECT_NE(answer.find("Set-Cookie: session=" + id + "; Path=/; HttpOnly; SameSite=Lax\r\n"), std::string::npos)
        << answer;
    ASSERT_EQ(text_of(c->session_id), id);
    EXPECT_EQ(session_map()[str(id.c_str())].level, session_level_super_admin);

    std::string got = body_of(request("GET"));
    EXPECT_NE(got.find("\"type\":\"admin\""), std::string::npos) << got;
    EXPECT_NE(got.find("\"superadmin\":true"), std::string::npos) << got;
    EXPECT_EQ(got.find("\"lang\":\"\""), std::string::npos) << got;

    answer = request("DELETE");
    EXPECT_EQ(body_of(answer), "{}");
    EXPECT_NE(answer.find("Set-Cookie: session=; Path=/; HttpOnly; Max-Age=0; SameSite=Lax\r\n"), std::string::npos)
        << answer;
    EXPECT_EQ(session_map().count(str(id.c_str())), 0u);
    EXPECT_FALSE(c->has_session());
    EXPECT_NE(body_of(request("GET")).find("\"app_store_link\""), std::string::npos);
}

// A login's session is tied to the login's Origin, or to the server's own
// origin when the login had none (an app, curl).
TEST_F(session_login_test, a_login_ties_its_session_to_its_origin) {
    for (const auto& [origin, tied_to] :
         {std::pair{"", "http://pbx.example"}, {"https://app.example", "https://app.example"}}) {
        unbind();
        c->origin = str(origin);
        ASSERT_TRUE(is_session_id(login("admin", "admin-pw"))) << origin;
        EXPECT_EQ(text_of(c->get_session().origin), tied_to) << origin;
    }
}

// Each kind of login and the session it leaves.
TEST_F(session_login_test, each_kind_of_login_gets_its_level) {
    struct login_case {
        const char* name;
        const char* password;
        int32_t level;
        const char* login_name;
    } cases[] = {
        {"admin", "admin-pw", session_level_super_admin, "admin"},
        {"sys", "sys-pw", session_level_system_admin, "sys"},
        {"dom@pbx.example", "dom-pw", session_level_domain_admin, "[dom@pbx.example]"},
        {"DOM", "dom-pw", session_level_domain_admin, "[dom@pbx.example]"},  // the host's domain, lower-cased
        {"40", "web-pw", session_level_user, "40@pbx.example"},
        {"40@pbx.example", "web-pw", session_level_user, "40@pbx.example"},
        {"forty@mail.example", "web-pw", session_level_user, "40@pbx.example"},  // by e-mail address
    };
    email_account_map()[str("forty@mail.example")].insert(a40);
    for (const login_case& k : cases) {
        unbind();
        ASSERT_TRUE(is_session_id(login(k.name, k.password))) << k.name;
        const http_session& s = c->get_session();
        EXPECT_EQ(s.level, k.level) << k.name;
        EXPECT_EQ(text_of(s.properties.at(str("login_name"))), k.login_name) << k.name;
        EXPECT_EQ(ipfilter_check(c->peer, ipfilter_transport::http), ipfilter_verdict::white) << k.name;
    }
    EXPECT_EQ(c->user_id, a40);
    EXPECT_EQ(c->domain_id, domain);
}

// Refusals: "\"\"" for a failed login, "false" for a malformed value.
TEST_F(session_login_test, empty_and_wrong_proofs_log_nobody_in) {
    struct refusal {
        const char* pw_pass;
        const char* value;
        const char* answer;
    } cases[] = {
        {"", "admin ", "\"\""},         // an empty pw_pass never matches
        {"", "admin", "false"},         // one field
        {"set", "admin ", "\"\""},      // empty proof
        {"set", "Admin admin-pw-proof", "\"\""},
        {"set", " anything", "\"\""},   // no name
        {"set", "sys wrong", "\"\""},
        {"set", "40 web-pw", "\"\""},   // the password itself is no proof
    };
    for (const refusal& r : cases) {
        unbind();
        setting(setting_pw_pass, *r.pw_pass ? proof("admin-pw").c_str() : "");
        std::string value = r.value;
        if (value == "Admin admin-pw-proof") value = "Admin " + proof("admin-pw");
        EXPECT_EQ(post("auth", value), r.answer) << r.value;
        EXPECT_FALSE(c->has_session()) << r.value;
    }
    EXPECT_TRUE(session_map().empty());
}

// Every wrong proof counts against the peer: with blacklist_attempts 1
// (16 points) the fourth one from a domain's host blacklists it.
TEST_F(session_login_test, wrong_proofs_count_towards_the_blacklist) {
    setting(setting_blacklist_attempts, "1");
    setting(setting_blacklist_period, "1000");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(login("admin", "guess"), "\"\"");
    EXPECT_NE(ipfilter_check(c->peer, ipfilter_transport::http), ipfilter_verdict::black);
    EXPECT_EQ(login("admin", "guess"), "\"\"");
    EXPECT_EQ(ipfilter_check(c->peer, ipfilter_transport::http), ipfilter_verdict::black);
}

// An extension needs the "web" permission; with two_step_auth its web
// password asks for a code, and the code from web_recover logs it in.
TEST_F(session_login_test, extension_permission_and_second_factor) {
    set_ext(a41, "web_pass", "web-pw");
    set_ext(a41, "euse", "hotel");  // holds nothing but "call"
    EXPECT_EQ(login("41", "web-pw"), "\"\"");

    setting(setting_two_step_auth, "sms email");
    setting(setting_email_smtp, "127.0.0.1:1");
    EXPECT_EQ(login("40", "web-pw"), "{\"2fac\":\"\"}");  // nothing reaches the account
    set_ext(a40, "email_address", "forty@pbx.example");
    EXPECT_EQ(login("40", "web-pw"), "{\"2fac\":\"email\"}");
    EXPECT_FALSE(c->has_session());

    set_ext(a40, "web_recover", ("123456 " + std::string(format_seconds_ms(now_ms()).view()) + " 2nd").c_str());
    EXPECT_EQ(login("40", "web-pw", ",\"secret\":\"654321\""), "{\"2fac\":\"email\"}");
    advance_clock_s(30);
    EXPECT_TRUE(is_session_id(login("40", "web-pw", ",\"secret\":\"123456\"")));
    EXPECT_EQ(text_of(get_account_setting(a40, str("web_recover"))), "");
}

// A temporary password logs in once and leaves the mark that a new
// password is due; after its expiry it fails.
TEST_F(session_login_test, temporary_password_logs_in_once) {
    uint64_t expiry = now_ms() + 60000;
    set_ext(a40, "web_recover", ("Tmp0Tmp1Tmp2Tmp3 " + std::string(format_seconds_ms(expiry).view()) + " reset").c_str());
    EXPECT_TRUE(is_session_id(login("40", "Tmp0Tmp1Tmp2Tmp3")));
    EXPECT_EQ(text_of(get_account_setting(a40, str("web_recover"))), "true");
    unbind();
    EXPECT_EQ(login("40", "Tmp0Tmp1Tmp2Tmp3"), "\"\"");

    set_ext(a40, "web_recover", ("Tmp0Tmp1Tmp2Tmp3 " + std::string(format_seconds_ms(expiry).view()) + " reset").c_str());
    advance_clock_s(61);
    EXPECT_EQ(login("40", "Tmp0Tmp1Tmp2Tmp3"), "\"\"");
}

// The challenge form: the digest of name, web password, nonce, time and
// validity, good until time plus validity, while the time lies within five
// minutes of the clock, and once for each nonce; a nonce is forgotten once
// no proof with it could pass again.
TEST_F(session_login_test, challenge_form_expires_and_logs_in_once_per_nonce) {
    auto value = [&](const std::string& nonce, int64_t time, int64_t validity) {
        std::string t = std::to_string(time), v = std::to_string(validity);
        std::string digest = std::string(md5_hex(str(("40web-pw" + nonce + t + v).c_str())).view());
        for (char& ch : digest) ch = static_cast<char>(toupper(ch));  // letter case does not matter
        return "40 " + digest + " true " + nonce + " " + t + " " + v;
    };
    auto now_s = [] { return static_cast<int64_t>(now_ms() / 1000); };
    EXPECT_TRUE(is_session_id(post("auth", value("n0nce", now_s(), 60))));
    unbind();
    EXPECT_EQ(post("auth", value("n0nce", now_s(), 60)), "\"\"") << "replayed";
    EXPECT_EQ(post("auth", value("n1", now_s() - 61, 60)), "\"\"");
    EXPECT_EQ(post("auth", value("n2", now_s() - 60, 60)), "\"\"");
    const int64_t ten_years = 315360000;
    EXPECT_EQ(post("auth", value("n3", now_s() - 301, ten_years)), "\"\"") << "too old, whatever the validity";
    EXPECT_EQ(post("auth", value("n4", now_s() + 301, ten_years)), "\"\"") << "too far ahead";
    EXPECT_TRUE(is_session_id(post("auth", value("n5", now_s() + 300, ten_years))));
    unbind();
    EXPECT_TRUE(is_session_id(post("auth", value("n6", now_s(), INT64_MAX)))) << "bounded by the clock alone";
    unbind();
    EXPECT_EQ(post("auth", value(std::string(129, 'n'), now_s(), 60)), "\"\"") << "a nonce too long";
    advance_clock_s(600);
    EXPECT_TRUE(is_session_id(post("auth", value("n0nce", now_s(), 60)))) << "forgotten after ten minutes";
}

// The actions of an administrator's session and the unknown ones.
TEST_F(session_login_test, session_actions) {
    EXPECT_EQ(post("lang", "de"), "false");  // no session
    EXPECT_EQ(post("nothing", "x"), "false");
    EXPECT_EQ(body_of(request("POST", "[1,2]")), "false");
    EXPECT_EQ(request("PATCH").substr(0, 22), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(body_of(request("PATCH")), "");
    EXPECT_EQ(body_of(request("DELETE")), "{}");

    ASSERT_TRUE(is_session_id(login("dom", "dom-pw")));
    EXPECT_EQ(post("domain", ""), "false");  // a domain administrator
    EXPECT_EQ(post("id", "40"), "true");
    EXPECT_EQ(text_of(c->get_session().properties[str("id")]), std::to_string(a40));
    EXPECT_EQ(post("id", "99"), "false");

    unbind();
    ASSERT_TRUE(is_session_id(login("sys", "sys-pw")));
    EXPECT_EQ(post("domain", "other.example"), "true");
    EXPECT_EQ(c->domain_id, other);
    EXPECT_EQ(post("domain", "other.example"), "false");  // already there
    EXPECT_EQ(post("domain", ""), "true");
    EXPECT_EQ(c->domain_id, 0);
    EXPECT_EQ(post("lang", "de"), "true");
    EXPECT_NE(body_of(request("GET")).find("\"lang\":\"de\""), std::string::npos);
}
