// Login tokens and the login credentials of an account on the world of
// rest_fixture.h, on the hand clock: issuing keeps four tokens per account,
// a token is redeemed once (in the letter case it was issued), an expired
// one is removed when presented, an unknown one counts against the peer,
// and login_cred hands out a token only while `email_qrcode` is above 0.
#include "rest/login_tokens.h"

#include <gtest/gtest.h>

#include <string>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "accounts/account_settings.h"
#include "core/json.h"
#include "core/setting_list.h"
#include "db/schema.h"
#include "rest/login_credentials.h"
#include "rest_fixture.h"
#include "system/ipfilter.h"

namespace {

class login_tokens : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        use_hand_clock();
        count_failures_as_domain_host();
    }
    std::string redeem(const std::string& token, const char* method = "GET") {
        rest_system_token(*c, str(method), str(), cell("token=" + token));
        return queued_answer();
    }
    std::string credentials(const char* query) {
        rest_account_login_cred(*c, domain, a41, str("GET"), str(query));
        return queued_answer();
    }
    static std::string tokens_of(int32_t account) {
        db_table& tokens = memory_table(table_id::apptokens);
        std::string out;
        for (int32_t row : tokens.select(str("user"), str(account, 0)))
            out += std::string(tokens.get(row, str("token")).view()) + " ";
        return out;
    }
};

}  // namespace

// Tokens are 10 characters of 0-9 and a-z; a fifth removes the oldest.
TEST_F(login_tokens, an_account_keeps_four_tokens) {
    std::string issued[5];
    for (std::string& t : issued) {
        t = std::string(create_login_token(a41, 600).view());
        ASSERT_EQ(t.size(), 10u);
        EXPECT_EQ(t.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    }
    create_login_token(a40, 600);
    EXPECT_EQ(tokens_of(a41), issued[1] + " " + issued[2] + " " + issued[3] + " " + issued[4] + " ");
}

// The credentials in the order domain, username, password, once; the same
// app password for every later token; letter case matters; an expired
// token is refused and gone.
TEST_F(login_tokens, a_token_is_redeemed_once_before_it_expires) {
    const std::string first(create_login_token(a41, 600).view());
    const std::string answer = redeem(first);
    ASSERT_EQ(answer.substr(0, 21), "200 application/json ");
    EXPECT_EQ(answer.substr(21, 46), "{\"domain\":\"pbx.example\",\"username\":\"41\",\"passw");
    const json_value v(cell(answer.substr(21)));
    EXPECT_EQ(v.get_string(str("password")), get_account_setting(a41, str("app_pass")));
    EXPECT_EQ(v.get_string(str("password")).length(), 16);
    EXPECT_EQ(redeem(first), "200 application/json {\"error\":\"notfound\"}");

    std::string upper;
    for (int i = 0; i < 20 && upper.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos; ++i) {
        upper = std::string(create_login_token(a41, 600).view());
        for (char& ch : upper) ch = static_cast<char>(toupper(ch));
    }
    EXPECT_EQ(redeem(upper), "200 application/json {\"error\":\"notfound\"}");

    const std::string later(create_login_token(a41, 600).view());
    EXPECT_EQ(json_value(cell(redeem(later).substr(21))).get_string(str("password")), v.get_string(str("password")));

    log_capture log(log_category::webserver, 4);
    const std::string stale(create_login_token(a41, 0).view());
    EXPECT_EQ(redeem(stale), "200 application/json {\"error\":\"expired\"}");
    EXPECT_NE(log.text().find("REST: Token " + stale + " expired"), std::string::npos);
    EXPECT_EQ(redeem(stale), "200 application/json {\"error\":\"notfound\"}");

    EXPECT_EQ(redeem(""), "404  ");
    const std::string kept(create_login_token(a41, 600).view());
    EXPECT_EQ(redeem(kept, "POST"), "404  ");
    EXPECT_NE(redeem(kept), "200 application/json {\"error\":\"notfound\"}");
}

// Unknown tokens count as failed logins: the fourth blacklists the peer at
// one attempt (4 points for a domain's host).
TEST_F(login_tokens, unknown_tokens_count_against_the_peer) {
    setting(setting_blacklist_attempts, "1");
    for (int i = 0; i < 3; ++i) redeem("guess00000");
    EXPECT_NE(ipfilter_check(c->peer, ipfilter_transport::http), ipfilter_verdict::black);
    redeem("guess00000");
    EXPECT_EQ(ipfilter_check(c->peer, ipfilter_transport::http), ipfilter_verdict::black);
}

// login_cred: a token while email_qrcode is above 0 and asked for, else
// the same app password every time; another user's session is refused.
TEST_F(login_tokens, login_credentials_give_a_token_or_the_app_password) {
    bind_session(session_level_user, a41, domain);
    struct cred_case {
        const char* qrcode;
        const char* query;
        const char* member;
    } cases[] = {{"600", "token=true", "token"}, {"600", "", "loginhash"},     {"600", "token=1", "loginhash"},
                 {"0", "token=true", "loginhash"}, {"", "token=true", "loginhash"}, {"-5", "token=true", "loginhash"}};
    std::string password;
    for (const cred_case& k : cases) {
        setting(setting_email_qrcode, k.qrcode);
        const std::string answer = credentials(k.query);
        ASSERT_EQ(answer.substr(0, 21), "200 application/json ") << k.qrcode << " " << k.query;
        const json_value v(cell(answer.substr(21)));
        EXPECT_TRUE(v.has_string(str(k.member))) << answer;
        EXPECT_TRUE(v.has_string(str("url"))) << answer;
        if (std::string(k.member) == "loginhash") {
            if (password.empty()) password = std::string(v.get_string(str("loginhash")).view());
            EXPECT_EQ(std::string(v.get_string(str("loginhash")).view()), password);
        }
    }
    EXPECT_EQ(tokens_of(a41).size(), 11u);
    rest_account_login_cred(*c, domain, a41, str("POST"), str());
    EXPECT_EQ(queued_answer(), "404  ");
    rest_account_login_cred(*c, domain, a40, str("GET"), str());
    EXPECT_EQ(queued_answer(), "403  ");
}
