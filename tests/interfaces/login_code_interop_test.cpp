// The second-factor code of a REST login, mailed to a real SMTP server
// (aiosmtpd on 127.0.0.1) from the default template and taken from the
// received message: presented with the web password after five seconds,
// it logs the extension in once.
#include <gtest/gtest.h>

#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "apps/installs.h"
#include "core/clock.h"
#include "core/json.h"
#include "crypto/digest.h"
#include "db/db_table.h"
#include "rest/login/session_resource.h"
#include "tests/interfaces/email_fixture.h"
#include "tests/web/captured_connection.h"
#include "web/http/web_sessions.h"

namespace {
// Sets up one extension with a mail address and a web password, then drives the session handler
// directly through a captured connection. Each request body goes through post(), which returns
// only the body of the answer. The mail leaves over real SMTP while drive() runs, but the age of
// the code is judged against a wall clock set by hand. The login attempts build on each other: too
// early, in time, then a repeat with the same code.
class login_code_interop : public email_fixture {
protected:
    void SetUp() override {
        email_fixture::SetUp();
        install_accounts();
        install_apps();
        // A fatal failure inside a helper only leaves that helper; the macro makes SetUp return as
        // well, and the test body is then not run.
        ASSERT_NO_FATAL_FAILURE(install_default_templates({"email_twofactor.htm"}));
        set(setting_email_from, "PBX <pbx@example.com>");
        set(setting_email_rate_limit, "100");
        set(setting_two_step_auth, "email");
        create_domain({str("d.example")});
        int32_t domain = find_domain_exact(str("d.example"));
        account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        int32_t row = memory_table(table_id::extensions).new_row(false);
        // The user record reaches its extension row through "id"; the test follows the same link
        // later to read web_recover.
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
        db_table& ext = memory_table(table_id::extensions);
        ext.set(row, str("email_address"), str("ann@example.com"), db_write::none);
        ext.set(row, str("web_pass"), str("web-pw"), db_write::none);
        c = &captured_connection(1);
        c->reply_protocol = str("HTTP/1.1");
        c->host = str("d.example");
    }
    void TearDown() override {
        // After this c points to nothing usable, so no request may be posted once teardown has
        // begun.
        connection_map().clear();
        session_map().clear();
        hand_wall_ms = 0;
        email_fixture::TearDown();
    }
    std::string post(const std::string& body) {
        // Without this the search below would find the end of an earlier answer's headers.
        sent().clear();
        rest_system_session(*c, str("POST"), to_str(body), str("d.example"));
        size_t end = sent().find("\r\n\r\n");
        return end == std::string::npos ? sent() : sent().substr(end + 4);
    }
    int32_t account = 0;
    http_request* c = nullptr;
};
}  // namespace

TEST_F(login_code_interop, mailed_code_logs_in_after_five_seconds) {
    peer_process sink;
    std::string port = start_sink(sink, "plain", "sink");
    ASSERT_FALSE(port.empty());
    set(setting_email_smtp, "127.0.0.1:" + port);
    std::string proof(md5_hex(str("web-pw")).view());
    // The object is left open so that a "secret" member can be appended; each use adds its own
    // closing brace.
    std::string auth = "{\"name\":\"auth\",\"value\":\"40@d.example " + proof + "\"";
    EXPECT_EQ(post(auth + "}"), "{\"2fac\":\"email\"}");

    EXPECT_EQ(post("{\"name\":\"2fac\",\"value\":\"40@d.example\",\"method\":\"email\",\"hash\":\"" + proof + "\"}"),
              "true");
    ASSERT_TRUE(drive([&] { return received("sink", 1); })) << log_text() << read_file("sink/sink.out");
    std::string body;
    json_value headers = read_message("sink", 1, body);
    EXPECT_EQ(to_std(headers.get_string(str("To"))), "40<ann@example.com>");
    EXPECT_EQ(to_std(headers.get_string(str("Subject"))), "Your login code");
    size_t at = body.find("<b>");
    ASSERT_NE(at, std::string::npos) << body;
    // Skips the three characters of "<b>" and takes a code of six.
    std::string code = body.substr(at + 3, 6);

    std::string stored(memory_table(table_id::extensions)
                           .get(memory_table(table_id::users).get(account, str("id")).to_int(), str("web_recover"))
                           .view());
    // The time starts at offset 7, after the six-character code and one more character, and the
    // last four characters are dropped: of 28 characters, 17 are taken.
    uint64_t sent_at = parse_seconds_ms(to_str(stored.substr(7, stored.size() - 11)));
    hand_wall_ms = sent_at + 3000;
    // A right code after three seconds gets the same answer as no code, and the attempt does not
    // use it up: the next one succeeds with it.
    EXPECT_EQ(post(auth + ",\"secret\":\"" + code + "\"}"), "{\"2fac\":\"email\"}");
    hand_wall_ms = sent_at + 6000;
    std::string id = post(auth + ",\"secret\":\"" + code + "\"}");
    EXPECT_EQ(id, "\"" + std::string(c->session_id.view()) + "\"");
    EXPECT_EQ(c->get_session().level, session_level_user);
    // Takes the session off the connection, so the repeat has to stand on its credentials alone.
    c->set_session(str());
    EXPECT_EQ(post(auth + ",\"secret\":\"" + code + "\"}"), "{\"2fac\":\"email\"}");  // used up
}
