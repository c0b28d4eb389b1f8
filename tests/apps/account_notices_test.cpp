// Notices to accounts: when each goes out and on which channels, the
// variables it hands its template, the subject from the title unless the
// template gave one, and the log lines.  The template engine and the mail
// client are recording fakes here; the real ones meet in the interop test of
// the program.
#include "apps/notices/account_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "apps/notices/notice_services.h"
#include "calls/call_state_services.h"
#include "core/setting_list.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "system/registry.h"
#include "tests/apps/notice_fakes.h"
#include "tests/log_capture.h"

namespace {

// One call of the template fake. The variables are a copy of the map as it stood at that call, so
// what the sender does with its own map afterwards doesn't show here.
struct expanded {
    std::string file;
    variable_map variables;
};
// Grows through a whole test and is emptied in SetUp only; the tests look at its last entry.
std::vector<expanded> expansions;
// While true, the fake template brings its own Subject header. SetUp turns it off again, so a test
// that needs it sets it itself.
bool template_subject = false;

// Stands in for the template engine. The file name goes into both the title and the "sms" header,
// so a test can tell from a mail or a text which template made it: "email_missed.htm" gives the
// subject "T email_missed.htm" and the text "SMS email_missed.htm". The content type is
// deliberately not the "text/html" that the sent mail must have.
str fake_template(const str& name, int32_t, variable_map& variables, email_header_list& headers) {
    expansions.push_back({std::string(name.view()), variables});
    headers.push_back({str("sms"), str("SMS %s", format_arg_str(name))});
    if (template_subject) headers.push_back({str("Subject"), str("own")});
    headers.push_back({str("Content-Type"), str("text/plain")});
    return str("<title>T %s</title>", format_arg_str(name));
}

// Each test starts with one domain, extension 40 with two cell numbers, and a call from 41 to 40.
// The notices run against these rows in memory tables, and what they send ends up in sent_mails
// and sent_texts.
class account_notices : public testing::Test {
protected:
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        install_notice_fakes();
        expansions.clear();
        template_subject = false;
        email_services& mail = email_services_to_install();
        // Assigned after install_notice_fakes(), so these three functions are the ones in force
        // whatever that call put there.
        mail.expand_template_file = fake_template;
        mail.email_source_variables = [](int32_t, variable_map& v) { v[str("email_source")] = str("src"); };
        // Records the mail instead of sending it. The whole header list is kept beside the two
        // extracted headers, because a test also checks whether the "sms" section was still in it
        // at the moment of sending. The attachments are not recorded.
        mail.send_email_to_address = [](int32_t domain, const str& address, const str& body,
                                        const email_header_list& headers, const std::vector<email_attachment>&) {
            sent_mails.push_back({domain,
                                  "",
                                  std::string(address.view()),
                                  std::string(body.view()),
                                  header_of(headers, "Subject"),
                                  header_of(headers, "Content-Type"),
                                  headers,
                                  {}});
            return true;
        };
        create_domain({str("d.example")});
        domain = find_domain_exact(str("d.example"));
        account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        // The account's row in users points to its extension row through "id"; set_account()
        // follows that link, so it must be set before a test changes a setting.
        int32_t row = memory_table(table_id::extensions).new_row(false);
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
        db_table& cells = memory_table(table_id::cells);
        // Two numbers, so a notice that goes out by SMS counts as two texts, one for each cell, in
        // the order the rows are made here.
        for (const char* number : {"+4917111", "+4917222"}) {
            int cell = cells.new_row(false);
            cells.set(cell, str("user"), str(account, 0), db_write::none);
            cells.set(cell, str("number"), str(number), db_write::none);
        }
        // The sender number that the texts must carry, and SMS switched on by default; an
        // extension's own "sms_enabled" of "false" still turns it off.
        ctrl_write_registry(setting_sms_default_ani, str("+4930123"), false);
        ctrl_write_registry(setting_sms_default_enabled, str("true"), false);
        call = memory_table(table_id::cobjs).new_row(false);
        // A display name, an address and a tag: the notice must reduce this to "Bob (41)" for
        // "from" and to "41" for "dest".
        memory_table(table_id::cobjs).set(call, str("from"), str("\"Bob\" <sip:41@d.example>;tag=1"), db_write::none);
        memory_table(table_id::cobjs).set(call, str("to"), str("<sip:40@d.example>"), db_write::none);
    }
    // Writes to the extension's row, not to the one in users; a column of users, such as
    // "first_name", has to be set on that table directly.
    void set_account(const char* column, const char* value) {
        int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
        memory_table(table_id::extensions).set(row, str(column), str(value), db_write::none);
    }
    // Reads from the latest expansion, so at least one must have been made: back() on an empty
    // vector is undefined. "(none)" tells a variable that was never set from one that is set but
    // empty.
    std::string var(const char* name) const {
        const variable_map& v = expansions.back().variables;
        auto it = v.find(str(name));
        return it == v.end() ? "(none)" : std::string(it->second.view());
    }
    int32_t domain = 0, account = 0, call = 0;
};

TEST_F(account_notices, missed_call_channels_by_mode) {
    struct mode_case {
        const char* address;
        const char* mode;
        size_t mails;
        size_t texts;
    };
    // An empty mode acts like "true" and uses both channels. The channels are independent: without
    // an e-mail address "sms" still reaches both cells, while "email" then sends nothing.
    const mode_case cases[] = {
        {"a@x.example", "", 1, 2},
        {"a@x.example", "true", 1, 2},
        {"a@x.example", "email", 1, 0},
        {"a@x.example", "sms", 0, 2},
        {"", "sms", 0, 2},
        {"", "email", 0, 0},
        {"a@x.example", "false", 0, 0},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " / " + c.mode);
        // The counts are per mode, so what the previous case sent has to go first.
        sent_mails.clear();
        sent_texts.clear();
        set_account("email_address", c.address);
        set_account("email_missed", c.mode);
        send_missed_call_email(account, call);
        EXPECT_EQ(sent_mails.size(), c.mails);
        EXPECT_EQ(sent_texts.size(), c.texts);
    }
    ASSERT_FALSE(expansions.empty());
    EXPECT_EQ(expansions.back().file, "email_missed.htm");
    EXPECT_EQ(var("from"), "Bob (41)");
    EXPECT_EQ(var("dest"), "41");
    EXPECT_EQ(var("ext"), "40");
    EXPECT_EQ(var("user"), std::to_string(account));
    EXPECT_EQ(var("start"), "(none)");  // the call object has no start time
    EXPECT_EQ(var("narrow"), "true");
    EXPECT_EQ(var("email_source"), "src");
}

TEST_F(account_notices, subject_type_and_sms_sections) {
    set_account("email_address", "a@x.example");
    send_missed_call_email(account, call);
    ASSERT_EQ(sent_mails.size(), 1u);
    EXPECT_EQ(sent_mails[0].subject, "T email_missed.htm");
    EXPECT_EQ(sent_mails[0].content_type, "text/html");      // the template's type is replaced
    EXPECT_EQ(header_of(sent_mails[0].headers, "sms"), "");  // sent, so removed
    ASSERT_EQ(sent_texts.size(), 2u);
    EXPECT_EQ(sent_texts[0].to, "+4917111");
    EXPECT_EQ(sent_texts[1].to, "+4917222");
    EXPECT_EQ(sent_texts[0].text, "SMS email_missed.htm");
    EXPECT_EQ(sent_texts[0].from, "+4930123");

    // A template's own subject stays; SMS off for the extension keeps the
    // section in the mail's list (where it never reaches the message).
    sent_mails.clear();
    sent_texts.clear();
    template_subject = true;
    // Overrules the registry's default of "true" set in SetUp.
    set_account("sms_enabled", "false");
    send_missed_call_email(account, call);
    ASSERT_EQ(sent_mails.size(), 1u);
    EXPECT_EQ(sent_mails[0].subject, "own");
    EXPECT_TRUE(sent_texts.empty());
    EXPECT_EQ(header_of(sent_mails[0].headers, "sms"), "SMS email_missed.htm");
}

TEST_F(account_notices, blacklisted_mailbox_and_reset_notices) {
    // Captures over the whole test, so each search below sees all lines logged so far; the texts
    // searched for differ in their wording or in their ending, "extension 40" against "domain
    // d.example".
    log_capture log(log_category::email, 8);
    // Only "true" sends the blacklisted-call notice, then on both channels.
    set_account("email_address", "a@x.example");
    for (const char* mode : {"email", "sms", "", "true"}) {
        set_account("email_black_call", mode);
        send_blacklisted_call_email(account, str("+1999"));
    }
    // Totals over all four modes, as nothing is cleared inside the loop: one mail and two texts
    // are what a single notice on both channels makes.
    EXPECT_EQ(sent_mails.size(), 1u);
    EXPECT_EQ(sent_texts.size(), 2u);
    EXPECT_EQ(var("num"), "+1999");
    EXPECT_EQ(var("extension"), "40");
    EXPECT_NE(log.text().find("Sent call dropped due to blacklisted number email for extension 40"), std::string::npos);

    // The domain's notice: e-mail only, to its "email_cdr".
    sent_mails.clear();
    sent_texts.clear();
    // The domain has no "email_cdr" yet, so this first call must send nothing; the same call after
    // the column is set sends one mail.
    send_domain_blacklisted_call_email(str("+1999"), domain);
    EXPECT_TRUE(sent_mails.empty());
    memory_table(table_id::domains).set(domain, str("email_cdr"), str("admin@d.example"), db_write::none);
    send_domain_blacklisted_call_email(str("+1999"), domain);
    ASSERT_EQ(sent_mails.size(), 1u);
    EXPECT_EQ(sent_mails[0].to, "admin@d.example");
    EXPECT_TRUE(sent_texts.empty());
    EXPECT_NE(log.text().find("Sent call dropped due to blacklisted number email for domain d.example"),
              std::string::npos);

    sent_mails.clear();
    // Here the mode "email" is enough to send, unlike for the blacklisted-call notice above.
    set_account("email_mb_full", "email");
    send_mailbox_full_email(account, 25);
    EXPECT_EQ(sent_mails.size(), 1u);
    EXPECT_EQ(var("num"), "25");
    EXPECT_NE(log.text().find("Sent mailbox full email for extension 40"), std::string::npos);

    // The duration is in seconds and the template gets whole minutes, rounded down: 900 gives 15
    // and 59 gives 0. The first pair names its type because the loop deduces the list's element
    // type from it; the second is converted to that.
    for (const auto& [duration, minutes] : {std::pair<const char*, const char*>{"900", "15"}, {"59", "0"}}) {
        ctrl_write_registry(setting_recovery_duration, str(duration), false);
        EXPECT_TRUE(send_password_reset_email(account, str("code1")));
        EXPECT_EQ(var("minutes"), minutes);
        EXPECT_EQ(var("password"), "code1");
        EXPECT_EQ(var("domain"), "d.example");
    }
    // Without an address the reset mail can't go out, and the caller learns it from the result.
    set_account("email_address", "");
    EXPECT_FALSE(send_password_reset_email(account, str("code2")));
}

TEST_F(account_notices, received_sms) {
    set_account("email_address", "a@x.example");
    memory_table(table_id::users).set(account, str("first_name"), str(""), db_write::none);
    send_received_sms_email(account, account, str("+4915"), str("40"), str("<b>hi</b>"));
    ASSERT_EQ(sent_mails.size(), 1u);
    EXPECT_EQ(expansions.back().file, "email_sms.htm");
    EXPECT_EQ(var("message"), "<b>hi</b>");  // the template escapes it
    EXPECT_EQ(var("from"), "+4915");
    // The missed-call mode also governs this notice. The list of mails is not cleared, so a size
    // that stays at 1 means that the second message sent none.
    set_account("email_missed", "false");
    send_received_sms_email(account, account, str("+4915"), str("40"), str("x"));
    EXPECT_EQ(sent_mails.size(), 1u);
}

// What the fakes of the web server and the agent groups see and say.
std::vector<web_client> clients;
std::vector<std::pair<int32_t, std::string>> frames;
// The fake gives this list for whichever group is asked about.
std::vector<int32_t> managers;
int counted = 0;

// The fakes read the variables above when they are called, so a test may fill clients and managers
// after installing them. These two lists are not cleared here; each test sets the one it uses. The
// fakes stay installed until notice_services is assigned afresh.
void install_client_fakes() {
    frames.clear();
    counted = 0;
    notice_services& s = notice_services_to_install();
    s.websocket_clients = [] { return clients; };
    s.send_websocket_text = [](int32_t connection, const str& text) {
        frames.emplace_back(connection, std::string(text.view()));
    };
    s.count_recent_missed_calls = [](int32_t, int32_t seconds) {
        ++counted;
        // Any window other than the expected one yields -1, which would then show as the count in
        // the frames.
        return seconds == missed_calls_window ? 4 : -1;
    };
    s.agent_group_managers = [](int32_t) { return managers; };
}

// A missed call first tells the account's open WebSocket clients the new
// count of missed calls (counted once, over the last day), whatever the
// notice mode; other accounts' clients hear nothing.
TEST_F(account_notices, missed_call_count_to_web_clients) {
    install_client_fakes();
    // Connections 2 and 5 belong to the account and 3 to another one, so only the first and last
    // may get a frame, whatever their third field holds.
    clients = {{2, account, str()}, {3, account + 1000, str()}, {5, account, str("tok")}};
    set_account("email_missed", "false");
    send_missed_call_email(account, call);
    // Done before the checks, since a failing ASSERT leaves the test at once and would keep the
    // fakes installed.
    notice_services_to_install() = notice_services{};
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].first, 2);
    EXPECT_EQ(frames[1].first, 5);
    EXPECT_EQ(frames[0].second, R"({"action":"missed-calls","count":4})");
    EXPECT_EQ(frames[1].second, frames[0].second);
    EXPECT_EQ(counted, 1);
    EXPECT_TRUE(sent_mails.empty());
}

// An agent group's received SMS goes to each of its managers with the
// group as the account the notice names; a group among its own managers is
// skipped, and a group without managers is logged.
TEST_F(account_notices, received_sms_of_an_agent_group) {
    install_client_fakes();
    int32_t group = create_user(domain, 0, {str("50")}, str("acds"), true, false).to_int();
    set_account("email_address", "a@x.example");
    // Two managers but one mail expected: the group's own entry must not lead to a second one.
    managers = {account, group};
    send_received_sms_email(group, group, str("+4915"), str("50"), str("for the group"));
    ASSERT_EQ(sent_mails.size(), 1u);
    EXPECT_EQ(var("message"), "for the group");
    // The mail goes out for extension 40, yet the variable names the group.
    EXPECT_EQ(var("account"), "50");

    log_capture log(log_category::app, 5);
    managers.clear();
    send_received_sms_email(group, group, str("+4915"), str("50"), str("x"));
    notice_services_to_install() = notice_services{};
    EXPECT_EQ(sent_mails.size(), 1u);
    EXPECT_NE(log.text().find("Agent group 50 has no managers for missed message notitfication"), std::string::npos);
}

// An extension's notices speak its own language; the domain's notice the
// domain's.
TEST_F(account_notices, languages) {
    notice_services_to_install().account_language = [](int32_t) { return str("de"); };
    call_state_services_to_install().domain_language = [](int32_t) { return str("fr"); };
    set_account("email_address", "a@x.example");
    send_missed_call_email(account, call);
    EXPECT_EQ(var("lang"), "de");
    EXPECT_TRUE(send_password_reset_email(account, str("code")));
    EXPECT_EQ(var("lang"), "de");
    memory_table(table_id::domains).set(domain, str("email_cdr"), str("admin@d.example"), db_write::none);
    send_domain_blacklisted_call_email(str("+1999"), domain);
    EXPECT_EQ(var("lang"), "fr");
    notice_services_to_install() = notice_services{};
    // Only this slot is emptied; the other call state services stay as they were.
    call_state_services_to_install().domain_language = nullptr;
}

}  // namespace
