// The extension status notice: its channels by "email_status" and the
// force flag, the HTML rows and the JSON of the current registration
// bindings (expired ones left out, values HTML-escaped), the member order
// of the JSON and the POST to `extension_status_url`.
#include "apps/notices/extension_status.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "apps/notices/notice_services.h"
#include "core/clock.h"
#include "core/setting_list.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "net/webclient.h"
#include "system/registry.h"
#include "tests/apps/notice_fakes.h"

namespace {

// The template expander installed by the fixture copies its variables here, so a test can inspect
// what a mail would have been filled with. Only the latest expansion is kept.
variable_map last_variables;

// Every test starts with one user "40" in d.example who has an extension row, an e-mail address,
// "dnd" switched on and one cell number, but no registration bindings and no voicemail.
class extension_status : public testing::Test {
protected:
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        install_notice_fakes();
        // The client table outlives a test, and the tests below count its entries, so it has to
        // start empty.
        webclients().clear();
        email_services& mail = email_services_to_install();
        // Instead of reading a template, this records the variables and adds an "sms" header. Its
        // value "status" is the text the channel test later expects in the sent message.
        mail.expand_template_file = [](const str& name, int32_t, variable_map& v, email_header_list& headers) {
            last_variables = v;
            headers.push_back({str("sms"), str("status")});
            return str("<title>%s</title>", format_arg_str(name));
        };
        ctrl_write_registry(setting_sms_default_ani, str("+4930123"), false);
        ctrl_write_registry(setting_sms_default_enabled, str("true"), false);
        create_domain({str("d.example")});
        int32_t domain = find_domain_exact(str("d.example"));
        account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        int32_t row = memory_table(table_id::extensions).new_row(false);
        // The user's "id" column holds the row number of its extension. set() follows this link,
        // so it must be stored before the first set() call.
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
        set("email_address", "a@x.example");
        set("dnd", "true");
        db_table& cells = memory_table(table_id::cells);
        int cell = cells.new_row(false);
        cells.set(cell, str("user"), str(account, 0), db_write::none);
        cells.set(cell, str("number"), str("+4917111"), db_write::none);
    }
    // Changes the extension row, not the users row, by looking up the link in "id" on each call.
    void set(const char* column, const char* value) {
        int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
        memory_table(table_id::extensions).set(row, str(column), str(value), db_write::none);
    }
    // Adds a registration whose expiry is an absolute time in nanoseconds, written as hex. A
    // negative value works too: -5 wraps in the unsigned cast, and the wrapping product and sum
    // end up 5,000,000,000 ns before the current clock.
    void binding(int64_t seconds_left, const char* agent) {
        db_table& regs = memory_table(table_id::registrations);
        int row = regs.new_row(false);
        regs.set(row, str("tuser"), str(account, 0), db_write::none);
        regs.set(row, str("date"), u64_to_hex(clock_ns() + static_cast<uint64_t>(seconds_left) * 1000000000u),
                 db_write::none);
        regs.set(row, str("adr"), str("udp:127.0.0.1:5062"), db_write::none);
        regs.set(row, str("contact"), str("<sip:40@127.0.0.1:5062>"), db_write::none);
        regs.set(row, str("user_agent"), str(agent), db_write::none);
    }
    int32_t account = 0;
};

TEST_F(extension_status, channels) {
    struct channel_case {
        const char* mode;
        bool email, force;
        size_t mails, texts;
    };
    // Columns are mode, email, force, then expected mails and texts. "false" silences both
    // channels, and force brings back the mail only. An empty mode behaves like "sms", giving mail
    // plus text, while email=false removes just the mail.
    const channel_case cases[] = {
        {"false", true, false, 0, 0}, {"false", true, true, 1, 0},  {"sms", true, false, 1, 1},
        {"", true, false, 1, 1},      {"email", true, false, 1, 0}, {"", false, false, 0, 1},
    };
    for (const channel_case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.force ? " forced" : ""));
        // Emptied per case, so the counts belong to a single send.
        sent_mails.clear();
        sent_texts.clear();
        set("email_status", c.mode);
        send_extension_status(account, c.email, c.force);
        EXPECT_EQ(sent_mails.size(), c.mails);
        EXPECT_EQ(sent_texts.size(), c.texts);
    }
    // The last case sends one text, so there is an entry to look at.
    EXPECT_EQ(sent_texts.back().text, "status");
    EXPECT_TRUE(webclients().empty());  // no status URL
}

TEST_F(extension_status, registrations_and_json) {
    set("cfn_timeout", "25");
    // With no bindings yet, the count is "0" and the table is empty. "user" appears twice: first
    // the account name, at the end the numeric user id. "mb_timeout" is "30" although the test
    // never sets it.
    str empty = extension_status_json(account);
    EXPECT_EQ(std::string(empty.view()),
              "{\r\n\"action\": \"extension-status\",\r\n\"user\": \"40\",\r\n\"domain\": \"d.example\",\r\n"
              "\"dnd\": \"true\",\r\n\"cfr\": \"\",\r\n\"cfa\": \"\",\r\n\"cfd\": \"\",\r\n\"cfb\": \"\",\r\n"
              "\"cfn\": \"\",\r\n\"mb_timeout\": \"30\",\r\n\"cfn_timeout\": \"25\",\r\n\"call_redial\": \"\",\r\n"
              "\"call_return\": \"\",\r\n\"registrations\": \"0\",\r\n\"messages\": \"0/0\",\r\n\"user\": \"" +
                  std::to_string(account) + "\",\r\n\"lang\": \"\",\r\n\"regtable\": [  ]\r\n}\r\n");

    // Expired five seconds ago, so it must be missing from both the table and the count, which
    // stays at "1".
    binding(-5, "Expired");
    binding(120, "Phone <\"1\">");
    ctrl_write_registry(setting_extension_status_url, str("http://127.0.0.1:9/status"), false);
    set("email_status", "email");
    send_extension_status(account, true, false);
    // Angle brackets become entities while the quotes stay as they are. The last cell is the
    // remaining lifetime in seconds, the 120 given to binding().
    EXPECT_EQ(last_variables[str("regtable")],
              str("<tr><td>udp:127.0.0.1:5062</td><td>Phone &#60;\"1\"&#62;</td><td>120</td></tr>\r\n"));
    EXPECT_EQ(last_variables[str("registrations")], str("1"));
    // Fatal on purpose, because the next line dereferences begin().
    ASSERT_EQ(webclients().size(), 1u);
    const webclient_request& post = webclients().begin()->second.queue.front();
    EXPECT_EQ(post.method, str("POST"));
    EXPECT_EQ(post.path, str("/status"));
    EXPECT_EQ(post.headers.get(str("Content-Type")), str("application/json"));
    std::string body(post.body.view());
    // The JSON entry carries the contact but no remaining time. The same agent string is
    // HTML-escaped and also gets backslashes before its quotes, as JSON requires.
    EXPECT_NE(body.find("\"regtable\": [ { \"contact\": \"&#60;sip:40@127.0.0.1:5062&#62;\", \"address\": "
                        "\"udp:127.0.0.1:5062\", \"ua\": \"Phone &#60;\\\"1\\\"&#62;\" } ]\r\n}"),
              std::string::npos)
        << body;
}

// Every report first posts the user state, even when no channel is
// wanted; "login" asks the agent groups, "messages" counts the new and the
// heard voicemail.
TEST_F(extension_status, user_state_login_and_messages) {
    // Static storage lets the lambda below use the vector without capturing it. It also survives a
    // repeated run of the test, hence the clear().
    static std::vector<std::pair<int32_t, int32_t>> posts;
    posts.clear();
    notice_services& s = notice_services_to_install();
    s.post_user_state = [](int32_t user, int32_t domain) { posts.emplace_back(user, domain); };
    s.is_agent_of_any_acd = [](int32_t) { return true; };
    db_table& messages = memory_table(table_id::messages);
    // Two new messages and one heard one give "2/1", new before heard.
    for (const char* fresh : {"true", "true", "false"}) {
        int row = messages.new_row(false);
        messages.set(row, str("user"), str(account, 0), db_write::none);
        messages.set(row, str("type"), str("vmail"), db_write::none);
        // The start time is text in whole seconds with a fixed fraction: 1700000000123 ms would
        // become "1700000000.000".
        messages.set(row, str("start"), str("%s.000", format_arg_str(str(static_cast<int64_t>(now_ms() / 1000), 0))),
                     db_write::none);
        messages.set(row, str("new"), str(fresh), db_write::none);
    }
    set("email_status", "false");
    // Mode "false" without force sends no mail, yet the user state must still be posted once.
    send_extension_status(account, true, false);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].first, account);
    EXPECT_EQ(posts[0].second, find_domain_exact(str("d.example")));
    EXPECT_TRUE(sent_mails.empty());
    EXPECT_NE(std::string(extension_status_json(account).view()).find("\"messages\": \"2/1\""), std::string::npos);

    set("email_status", "email");
    send_extension_status(account, true, false);
    // The fixture has no TearDown, so the replaced callbacks are dropped here. The checks below
    // read only recorded values and no longer need them.
    notice_services_to_install() = notice_services{};
    EXPECT_EQ(posts.size(), 2u);
    EXPECT_EQ(last_variables[str("login")], str("true"));
    EXPECT_EQ(last_variables[str("messages")], str("2/1"));
}

}  // namespace
