// The welcome e-mail's variables (numbers, links, the temporary password
// stored for seven days) and the delivery of two-step codes by SMS and
// e-mail with their log lines.
#include "apps/notices/credential_notices.h"

#include <gtest/gtest.h>

#include <string>

#include "accounts/account_lookup.h"
#include "accounts/account_settings.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "core/clock.h"
#include "core/setting_list.h"
#include "crypto/digest.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "system/registry.h"
#include "tests/apps/notice_fakes.h"
#include "tests/log_capture.h"

namespace {

// The cases call the two senders against faked mail and SMS services and check what reaches the
// fakes. The template expander installed in SetUp copies the variables of each expansion into
// `expanded`, and var() reads them back from there, so an assertion sees only the latest
// expansion. SetUp does not empty that copy, so a case has to send before it reads. Within a case
// the steps build on one another: settings, rows and the flag below stay as the previous step left
// them.
variable_map expanded;
// Read by the fake expander at each call, so a case can drop the "sms" section midway; SetUp turns
// it on again because the cases share the flag.
bool with_sms_section = true;

class credential_notices : public testing::Test {
protected:
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        install_notice_fakes();
        with_sms_section = true;
        // Set after install_notice_fakes(), so that the capturing expander is the one left in
        // place.
        email_services& mail = email_services_to_install();
        mail.expand_template_file = [](const str& name, int32_t, variable_map& v, email_header_list& headers) {
            expanded = v;
            if (with_sms_section) headers.push_back({str("sms"), str("code text")});
            // The template's name becomes the title, and the welcome case finds it again as the
            // mail's subject, which shows which template was used.
            return str("<title>%s</title>", format_arg_str(name));
        };
        create_domain({str("d.example")});
        domain = find_domain_exact(str("d.example"));
        account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        int32_t row = memory_table(table_id::extensions).new_row(false);
        // The account's "id" cell holds the number of its extensions row. set() follows this link,
        // so it must be stored before the address is written.
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
        set("email_address", "a@x.example");
        db_table& cells = memory_table(table_id::cells);
        // Two cells, so that one code delivered by SMS has to become two texts.
        for (const char* number : {"+4917111", "+4917222"}) {
            int cell = cells.new_row(false);
            cells.set(cell, str("user"), str(account, 0), db_write::none);
            cells.set(cell, str("number"), str(number), db_write::none);
        }
    }
    void set(const char* column, const char* value) {
        int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
        memory_table(table_id::extensions).set(row, str(column), str(value), db_write::none);
    }
    static std::string var(const char* name) {
        auto it = expanded.find(str(name));
        // "(none)" tells a variable that was not passed at all from an empty one: without a number
        // "did" is empty, while "password" is absent.
        return it == expanded.end() ? "(none)" : std::string(it->second.view());
    }
    int32_t domain = 0, account = 0;
};

TEST_F(credential_notices, welcome_email) {
    // Only the four-digit extension: no number.  Plain HTTP: no app.
    ctrl_write_registry(setting_c2d_root, str("http://pbx.example"), false);
    send_welcome_email(account);
    ASSERT_EQ(sent_mails.size(), 1u);
    EXPECT_EQ(sent_mails[0].subject, "email_welcome.htm");
    EXPECT_EQ(var("hasdid"), "false");
    EXPECT_EQ(var("did"), "");
    EXPECT_EQ(var("useapp"), "false");
    EXPECT_EQ(var("showpass"), "false");
    EXPECT_EQ(var("password"), "(none)");
    EXPECT_EQ(var("mailbox"), "40");

    // Numbers: an alias with "+" and one of six characters; HTTPS; a
    // temporary password stored for seven days.
    db_table& aliases = memory_table(table_id::user_alias);
    // "12345" is the counterexample: it is missing from the expected "did", which puts the limit
    // for names without "+" between five and six characters.
    for (const char* name : {"+4930400", "123456", "12345"}) {
        int row = aliases.new_row(false);
        aliases.set(row, str("user"), str(account, 0), db_write::none);
        aliases.set(row, str("name"), str(name), db_write::none);
    }
    ctrl_write_registry(setting_c2d_root, str("https://pbx.example"), false);
    ctrl_write_registry(setting_email_password, str("temp"), false);
    // Taken before the send, so the stored expiry cannot lie below before + 604800 (7 * 86400
    // seconds); the upper bound leaves five seconds for a slow run.
    uint64_t before = now_ms() / 1000;
    send_welcome_email(account);
    EXPECT_EQ(var("hasdid"), "true");
    EXPECT_EQ(var("did"), "+4930400 123456");
    EXPECT_EQ(var("useapp"), "true");
    // The variable carries the setting's own text, not "true".
    EXPECT_EQ(var("showpass"), "temp");
    std::string password = var("password");
    EXPECT_EQ(password.size(), 16u);
    // The setting holds three fields separated by spaces: the password as mailed, the expiry in
    // seconds and the word "reset".
    str recover = get_account_setting(account, str("web_recover"));
    EXPECT_EQ(std::string(recover.field(0, ' ').view()), password);
    EXPECT_EQ(recover.field(2, ' '), str("reset"));
    uint64_t expiry = static_cast<uint64_t>(recover.field(1, ' ').to_int64());
    EXPECT_GE(expiry, before + 604800);
    EXPECT_LE(expiry, before + 604800 + 5);
    // Another welcome mail replaces the stored record, unlike the app password of the next case,
    // which is kept.
    send_welcome_email(account);
    EXPECT_NE(std::string(get_account_setting(account, str("web_recover")).view()), std::string(recover.view()));

    // No address: nothing.
    sent_mails.clear();
    set("email_address", "");
    send_welcome_email(account);
    EXPECT_TRUE(sent_mails.empty());
}

// The help links and the app's login QR code: the credential form makes an
// app password once, the token form asks for a token of the setting's
// seconds, "false" or an account without the permission "app" attach
// nothing.
TEST_F(credential_notices, welcome_email_links_and_qr_code) {
    // Static, so that the lambdas below can write to these two without a capture.
    static std::string qr_text;
    static int token_seconds = 0;
    credential_notice_services& s = credential_notice_services_to_install();
    s.help_link = [](const str& key, const str& language, bool full) {
        // The expected links begin with "/doc/" because the language arrives empty, and they lack
        // the "?" because `full` is true.
        return str("%s/doc/%s%s", format_arg_str(language), format_arg_str(key), format_arg_cstr(full ? "" : "?"));
    };
    s.js_qrcode = [](const str& text, int32_t size) {
        qr_text = std::string(text.view());
        return str("PNG %d", format_arg_int(size));
    };
    s.create_login_token = [](int32_t, int32_t seconds) {
        token_seconds = seconds;
        // The quotation mark checks the JSON escaping: tok"1 has to appear in the QR text as
        // tok\"1.
        return str("tok\"1");
    };
    // The port shows what each form keeps: the token form drops the scheme but not ":8443", the
    // credential form carries the whole URL.
    ctrl_write_registry(setting_c2d_root, str("https://pbx.example:8443"), false);
    struct qr_case {
        const char* email_qrcode;
        const char* grpdef;  // "add": no permission without a group
        const char* text;    // "" for no attachment; "credentials" for that form
    };
    const qr_case cases[] = {
        {"", "", "credentials"},
        {"true", "", "credentials"},
        {"0", "", "credentials"},
        {"3600", "", R"({"s":"pbx.example:8443","t":"tok\"1"})"},
        {"false", "", ""},
        {"", "add", ""},
    };
    std::string first_password;
    for (const qr_case& c : cases) {
        SCOPED_TRACE(c.email_qrcode);
        // Both settings are written in every round, so none inherits a value from the round
        // before.
        ctrl_write_registry(setting_email_qrcode, str(c.email_qrcode), false);
        ctrl_write_registry(setting_grpdef, str(c.grpdef), false);
        sent_mails.clear();
        // Emptied so that the text of an earlier round cannot satisfy this one.
        qr_text.clear();
        send_welcome_email(account);
        ASSERT_EQ(sent_mails.size(), 1u);
        EXPECT_EQ(var("getting_start_link"), "/doc/getting_start_link");
        EXPECT_EQ(var("pbx_uguide_link"), "/doc/pbx_uguide_link");
        EXPECT_EQ(var("pw_pin_change_link"), "/doc/pw_pin_change_link");
        // The variable follows the setting alone: in the last case the account lacks the
        // permission and nothing is attached, yet it is still "true".
        EXPECT_EQ(var("qrcode"), std::string(c.email_qrcode) == "false" ? "false" : "true");
        const std::vector<email_attachment>& attached = sent_mails[0].attachments;
        if (*c.text == 0) {
            EXPECT_TRUE(attached.empty());
            continue;
        }
        ASSERT_EQ(attached.size(), 1u);
        // The fake renderer puts the requested size into its result, so this also checks that 128
        // was asked for.
        EXPECT_EQ(attached[0].content, str("PNG 128"));
        EXPECT_EQ(attached[0].file_name, str("cid:code.png"));
        EXPECT_EQ(attached[0].content_type, str("image/png"));
        if (std::string(c.text) != "credentials") {
            EXPECT_EQ(qr_text, c.text);
            // The number in the setting is handed on unchanged as the token's lifetime.
            EXPECT_EQ(token_seconds, 3600);
            continue;
        }
        // Made once, then kept; the QR code holds its MD5.
        std::string password(get_account_setting(account, str("app_pass")).view());
        EXPECT_EQ(password.size(), 16u);
        if (first_password.empty()) first_password = password;
        EXPECT_EQ(password, first_password);
        EXPECT_EQ(qr_text, R"({"url":"https://pbx.example:8443","user":"40@d.example","pass":")" +
                               std::string(md5_hex(str(password.c_str())).view()) + "\"}");
    }
    // Plain HTTP: the token form names the host with "h".
    ctrl_write_registry(setting_grpdef, str(), false);
    ctrl_write_registry(setting_c2d_root, str("http://pbx.example"), false);
    ctrl_write_registry(setting_email_qrcode, str("60"), false);
    send_welcome_email(account);
    EXPECT_EQ(qr_text, R"({"h":"pbx.example","t":"tok\"1"})");
    // The installed services outlive the case, so a default set replaces the fakes before other
    // cases run.
    credential_notice_services_to_install() = credential_notice_services();
}

TEST_F(credential_notices, two_step_codes) {
    // Created before the first delivery, whose failure is checked through its log line.
    log_capture log(log_category::email, 9);
    // No sender number anywhere.
    EXPECT_FALSE(deliver_two_step_code(account, str("123456"), str("sms")));
    EXPECT_NE(log.text().find("No SMS ANI available for two-step authentication to user 40"), std::string::npos);

    // The domain's number, even with SMS switched off for the domain.
    memory_table(table_id::domains).set(domain, str("sms_ani"), str("+4930999"), db_write::none);
    memory_table(table_id::domains).set(domain, str("sms_enabled"), str("false"), db_write::none);
    // Emptied so that the searches below see the lines of the next delivery only.
    clear_log();
    EXPECT_TRUE(deliver_two_step_code(account, str("123456"), str("sms")));
    EXPECT_EQ(sent_texts.size(), 2u);
    EXPECT_EQ(var("secret"), "123456");
    std::string text = log.text();
    size_t first = text.find("Sent two-step authentication SMS to user 40");
    EXPECT_NE(first, std::string::npos);
    // The search resumes one character after the first hit, which shows that two texts leave a
    // single log line.
    EXPECT_EQ(text.find("Sent two-step authentication SMS", first + 1), std::string::npos);
    EXPECT_EQ(text.find("123456"), std::string::npos);  // the code is never logged

    // A template without an "sms" block sends nothing and logs nothing.
    with_sms_section = false;
    // Without this the "two-step" lines of the delivery before would still be found.
    clear_log();
    EXPECT_FALSE(deliver_two_step_code(account, str("654321"), str("sms")));
    EXPECT_EQ(log.text().find("two-step"), std::string::npos);

    // The template still lacks its "sms" section here, which a code sent by e-mail does not need.
    EXPECT_TRUE(deliver_two_step_code(account, str("654321"), str("email")));
    EXPECT_EQ(sent_mails.size(), 1u);
    set("email_address", "");
    EXPECT_FALSE(deliver_two_step_code(account, str("654321"), str("email")));
    EXPECT_NE(log.text().find("No email address for two-step authentication to user 40"), std::string::npos);
    // A channel other than "sms" and "email" is refused.
    EXPECT_FALSE(deliver_two_step_code(account, str("654321"), str("fax")));
}

}  // namespace
