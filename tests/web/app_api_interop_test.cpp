// The script app interface against curl on loopback: the device found by
// the MAC address in its User-Agent, its password checked by Basic
// credentials (the MAC as user in either case), the 404, 401 and 403 with
// empty bodies, and the script's answer sent as it is (500 without a
// script).
#include <gtest/gtest.h>

#include "served_accounts.h"
#include "web/http/app_api.h"
#include "web/http/script_hooks.h"

namespace {
std::string api_seen;

class app_api_interop : public served_accounts {
protected:
    void SetUp() override {
        served_accounts::SetUp();
        device = row(table_id::macs, {{"adr", "001565ABCDEF"}, {"user", std::to_string(a40)}, {"pass", "dev-Pass9"}});
        api_seen.clear();
    }
    void TearDown() override {
        web_script_services_to_install() = web_script_services();
        served_accounts::TearDown();
    }
    // Status, headers and body of one request to "/app/menu?x=1".
    std::string ask(const std::string& user_agent, const std::string& options) const {
        return serve_while(curl("-i -A '" + user_agent + "' " + options + " " + url("/app/menu?x=1")));
    }
    int32_t device = 0;
};
}  // namespace

// The MAC as the first run of exactly 12 digits, then with ':', then with
// '-' between the digits.
TEST(user_agent_mac, scans) {
    struct {
        const char* user_agent;
        const char* mac;
    } cases[] = {
        {"Yealink SIP-T46S 66.86.0.15 001565abcdef", "001565ABCDEF"},
        {"Phone 00:15:65:ab:cd:ef", "001565ABCDEF"},
        {"Phone SIP-T46 00-15-65-AB-CD-EF", "001565ABCDEF"},
        {"Phone 001565ABCDEF0 12345", ""},
        {"Phone 001565ABCDEF0 00:15:65:ab:cd:ee", "001565ABCDEE"},
        {"abc 0015-65ABCDEF 001565abcdee", "001565ABCDEE"},
        {"Phone 00:15:65:ab:cd", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(user_agent_mac(str(c.user_agent))), c.mac) << c.user_agent;
}

// Found by the "-" pairs; the lower-case MAC as user is accepted and the
// script's answer comes back with its status, type and body.
TEST_F(app_api_interop, script_answer_for_the_device) {
    web_script_services_to_install().js_app_request = [](int32_t in, int32_t account, int32_t row, const str& method,
                                                         const str& base, const str& target, const str&, const str&,
                                                         app_script_reply& reply) {
        api_seen = std::to_string(in) + " " + std::to_string(account) + " " + std::to_string(row) + " " +
                   text_of(method) + " " + text_of(base) + " " + text_of(target);
        reply.status = 201;
        reply.reason = str("Made");
        reply.content_type = str("text/xml");
        reply.body = str("<menu/>");
    };
    std::string out = ask("Yealink SIP-T46S 00-15-65-ab-cd-ef", "-u 001565abcdef:dev-Pass9");
    EXPECT_NE(out.find("HTTP/1.1 201 Made\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Content-Type: text/xml\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 7), "<menu/>");
    EXPECT_EQ(api_seen, std::to_string(domain) + " " + std::to_string(a40) + " " + std::to_string(device) +
                            " GET http://pbx.example /app/menu?x=1");
}

// Without a script: 500 with an empty reason, type and body.
TEST_F(app_api_interop, no_script) {
    std::string out = ask("Phone 001565ABCDEF", "-u 001565ABCDEF:dev-Pass9");
    EXPECT_NE(out.find("HTTP/1.1 500 \r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Content-Length: 0\r\n"), std::string::npos) << out;
}

// No device (13 digits), no Basic credentials (Digest), wrong ones.
TEST_F(app_api_interop, refusals) {
    struct {
        std::string user_agent, options, status;
    } cases[] = {
        {"Phone 001565ABCDEF0", "-u 001565ABCDEF:dev-Pass9", "HTTP/1.1 404 Not Found\r\n"},
        {"Phone 001565ABCDEE", "-u 001565ABCDEE:dev-Pass9", "HTTP/1.1 404 Not Found\r\n"},
        {"Phone 001565ABCDEF", "-H 'Authorization: Digest username=\"001565ABCDEF\", response=\"x\"'",
         "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"pbx.example\"\r\n"},
        {"Phone 001565ABCDEF", "", "HTTP/1.1 401 Unauthorized\r\n"},
        {"Phone 001565ABCDEF", "-u 001565ABCDEF:dev-Pass8", "HTTP/1.1 403 Forbidden\r\n"},
        {"Phone 001565ABCDEF", "-u 001565ABCDEE:dev-Pass9", "HTTP/1.1 403 Forbidden\r\n"},
        {"Phone 001565ABCDEF", "-H 'Authorization: Basic " + base64("001565ABCDEF") + "'", "HTTP/1.1 403 Forbidden\r\n"},
    };
    for (const auto& c : cases) {
        std::string out = ask(c.user_agent, c.options);
        EXPECT_EQ(out.substr(0, c.status.size()), c.status) << c.user_agent << " " << c.options << "\n" << out;
        EXPECT_NE(out.find("Content-Length: 0\r\nX-Content-Type-Options: nosniff\r\n\r\n"), std::string::npos) << out;
    }
}
