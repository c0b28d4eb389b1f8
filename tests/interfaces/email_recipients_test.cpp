// The sender and the recipients of the system's own mails: an account's
// ";"-separated addresses (a mail each, pieces without an address skipped),
// the sender of the domain or the system, one address of a domain, and the
// sender variable of templates.
#include "interfaces/email/email_recipients.h"

#include <gtest/gtest.h>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "db/db_table.h"
#include "tests/interfaces/email_fixture.h"

namespace {

// Runs the sending functions on in-memory tables and checks what they leave behind. The fixture
// creates a domain, an account "40" with a linked extension row and a system sender. Each test
// then changes the addresses or settings that a sending function reads, calls it, and looks at the
// return value, the number of waiting mails and the log. Queue and log outlive a single call, so
// the tests empty the queue before counting mails.
class email_recipients : public email_fixture {
protected:
    void SetUp() override {
        email_fixture::SetUp();
        create_domain({str("d.example")});
        domain = find_domain_exact(str("d.example"));
        account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        // The account's extension row, which the user creation leaves to
        // its caller.
        int32_t row = memory_table(table_id::extensions).new_row(false);
        // The account's "id" cell holds the extension row's number as text; set_addresses follows
        // this link, so it works only after SetUp.
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
        set(setting_email_from, "System <sys@example.com>");
        // Nothing listens there; the mails only wait in the queue.
        set(setting_email_smtp, "127.0.0.1:9");
    }
    void set_addresses(const char* list) {
        int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
        memory_table(table_id::extensions).set(row, str("email_address"), str(list), db_write::none);
    }
    int32_t domain = 0;
    int32_t account = 0;
};

TEST_F(email_recipients, every_address_of_an_account_gets_a_mail) {
    struct recipient_case {
        const char* list;
        bool result;
        int mails;
        const char* logged;
    };
    // The result tells whether the list held text, not whether a mail was queued: the last list
    // returns true with 0 mails, because an address with a line break inside is not accepted. The
    // first has three pieces, but the blank middle one yields no mail, which leaves 2.
    const recipient_case cases[] = {
        {"a@x.example; ;Bee <b@x.example>", true, 2, "Adding email to <b@x.example>"},
        {"c@x.example;nobody", true, 1, "Scheduling email to <c@x.example>"},
        {"", false, 0, "Email list for sending email to user 40 is empty"},
        {"x@y\r\nRCPT TO:<z@y>", true, 0, nullptr},
    };
    for (const recipient_case& c : cases) {
        SCOPED_TRACE(c.list);
        // Without this reset, mails and log lines of the previous list would count for this one.
        email_clients().clear();
        emails().delete_all();
        clear_log();
        set_addresses(c.list);
        EXPECT_EQ(send_email_to_user(account, str("body"), {{str("Content-Type"), str("text/plain")}}, {}), c.result);
        EXPECT_EQ(pending(), c.mails);
        if (c.logged) {
            EXPECT_TRUE(logged(c.logged)) << log_text();
        }
    }
    EXPECT_FALSE(send_email_to_user(0, str("body"), {}, {}));
    EXPECT_TRUE(logged("Cannot send email to user"));
}

TEST_F(email_recipients, sender_of_the_domain_or_the_system) {
    memory_table(table_id::domains).set(domain, str("email_from"), str("PBX <pbx@d.example>"), db_write::none);
    struct sender_case {
        const char* global;
        const char* source;  // email_source of the templates
    };
    // The domain has its own sender in all three cases, yet only "false" lets it win; "cloud" acts
    // like "true" here.
    for (const sender_case& c : {sender_case{"false", "pbx@d.example"}, sender_case{"true", "sys@example.com"},
                                 sender_case{"cloud", "sys@example.com"}}) {
        set(setting_email_global, c.global);
        variable_map variables;
        email_source_variables(domain, variables);
        EXPECT_EQ(to_std(variables[str("email_source")]), c.source) << c.global;
        EXPECT_EQ(to_std(variables[str("domain")]), "d.example");
    }
    // The mail of one address carries the domain's sender.
    set(setting_email_global, "false");
    // Leaves the queue empty, so that first() below is the mail of this very call.
    emails().delete_all();
    EXPECT_TRUE(send_email_to_address(domain, str(" Zed <z@x.example> "), str("body"), {}, {}));
    ASSERT_EQ(pending(), 1);
    std::string header = to_std(emails().get(emails().first(), str("header")));
    // The stored form has no blank between name and "<", and the blanks around the given recipient
    // are gone as well.
    EXPECT_NE(header.find("[\"From\",\"PBX<pbx@d.example>\"]"), std::string::npos) << header;
    EXPECT_NE(header.find("[\"To\",\"Zed<z@x.example>\"]"), std::string::npos) << header;
    EXPECT_FALSE(send_email_to_address(domain, str("no address"), str("body"), {}, {}));
    EXPECT_TRUE(logged("No valid destination address for sending email to address no address"));
    set(setting_email_from, "");
    // Both senders have to be empty for the failure: with the global setting at "false", the
    // domain's address alone would still serve.
    memory_table(table_id::domains).set(domain, str("email_from"), str(), db_write::none);
    EXPECT_FALSE(send_email_to_address(domain, str("z@x.example"), str("body"), {}, {}));
    EXPECT_TRUE(logged("No valid source address for sending email to user"));
}

}  // namespace
