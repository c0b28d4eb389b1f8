// The registration status notices of an extension: by its "log_register",
// a log line at the level it names, the administrators' notice, the
// extension-status report to the user, or both; nothing for other kinds of
// account.
#include "apps/notices/registration_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "core/setting_list.h"
#include "db/schema.h"
#include "system/registry.h"
#include "system/system_notice.h"
#include "tests/apps/notice_fakes.h"

namespace {

// One call of the system notice sender. The sender's fifth argument is not kept, and the two texts
// are copied into std::string so that they can be compared after the call has returned.
struct admin_notice {
    int32_t domain;
    int setting;
    std::string subject, body;
};
// Filled by the sender set in SetUp, which captures nothing and so needs a variable at namespace
// scope. Entries stay from one test to the next until something clears them.
std::vector<admin_notice> admin_notices;

class registration_notices : public testing::Test {
protected:
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        install_notice_fakes();
        admin_notices.clear();
        set_system_notice_sender([](int32_t domain, int setting, const str& subject, const str& body, const str&) {
            admin_notices.push_back({domain, setting, std::string(subject.view()), std::string(body.view())});
        });
        // Expanding a template yields just its file name as the title. The channel test then finds
        // that name as the mail's subject, which tells which report was sent without reading a
        // template.
        email_services_to_install().expand_template_file = [](const str& name, int32_t, variable_map&,
                                                              email_header_list&) {
            return str("<title>%s</title>", format_arg_str(name));
        };
        create_domain({str("d.example")});
        domain = find_domain_exact(str("d.example"));
        account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        // The account's "id" in the users table holds the number of its row in extensions, as
        // text. set_log_register follows the same link, so it has to be in place before a test
        // sets a value.
        int32_t row = memory_table(table_id::extensions).new_row(false);
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
        memory_table(table_id::extensions).set(row, str("email_address"), str("a@x.example"), db_write::none);
        hunt = create_user(domain, 0, {str("70")}, str("hunts"), true, false).to_int();
    }
    void TearDown() override { set_system_notice_sender(nullptr); }
    // Takes the account number, not the extensions row, and finds the row through the users table.
    // It fits only accounts linked to an extensions row, so not the hunt.
    void set_log_register(int32_t who, const char* value) {
        int32_t row = memory_table(table_id::users).get(who, str("id")).to_int();
        memory_table(table_id::extensions).set(row, str("log_register"), str(value), db_write::none);
    }
    int32_t domain = 0, account = 0, hunt = 0;
};

TEST_F(registration_notices, the_setting_chooses_the_channels) {
    struct notice_case {
        const char* log_register;
        bool logged, admins, user;
    } cases[] = {
        {"", false, false, false},          {"5", true, false, false},         {"email_admin", false, true, false},
        {"email_user", false, false, true}, {"email_both", false, true, true}, {"something", false, false, false},
    };
    for (const notice_case& c : cases) {
        SCOPED_TRACE(c.log_register);
        // Each case counts from zero. Without this, "email_both" would find two administrators'
        // notices, its own and the one left by "email_admin".
        admin_notices.clear();
        sent_mails.clear();
        set_log_register(account, c.log_register);
        // The threshold is 5, so the case "5" sits exactly on it and is still logged.
        log_capture log(log_category::reg, 5);
        send_registration_status_email(account, str("Account 40 is registering a new contact from udp:127.0.0.1:5060"));
        EXPECT_EQ(log.text().find("Account 40 is registering") != std::string::npos, c.logged) << log.text();
        // ASSERT rather than EXPECT, because the element is read by index below and an empty
        // vector must end the test first.
        ASSERT_EQ(admin_notices.size(), c.admins ? 1u : 0u);
        if (c.admins) {
            EXPECT_EQ(admin_notices[0].domain, domain);
            EXPECT_EQ(admin_notices[0].setting, setting_email_regstatus);
            EXPECT_EQ(admin_notices[0].subject, "Registration status changed for 40@d.example");
            EXPECT_EQ(admin_notices[0].body, "Account 40 is registering a new contact from udp:127.0.0.1:5060");
        }
        // The extension-status report goes even though the extension's own
        // "email_status" asks for none.
        ASSERT_EQ(sent_mails.size(), c.user ? 1u : 0u);
        if (c.user) {
            EXPECT_EQ(sent_mails[0].subject, "email_extstatus.htm");
        }
    }
    // A level above the category's threshold is not logged.
    set_log_register(account, "7");
    log_capture log(log_category::reg, 5);
    send_registration_status_email(account, str("Account 40 is registering"));
    // Compares the whole captured text, so no other line of this category may appear either.
    EXPECT_EQ(log.text(), "");
}

TEST_F(registration_notices, only_extensions_are_reported) {
    // The hunt gets a setting that would reach both mail channels on an extension, and its "id" is
    // pointed at that row. The empty results below therefore come from the kind of account, not
    // from a missing setting.
    memory_table(table_id::hunts).set(1, str("log_register"), str("email_both"), db_write::none);
    memory_table(table_id::users).set(hunt, str("id"), str("1"), db_write::none);
    send_registration_status_email(hunt, str("x"));
    // Account 0 stands for no account and must be passed over in the same way.
    send_registration_status_email(0, str("x"));
    EXPECT_TRUE(admin_notices.empty());
    EXPECT_TRUE(sent_mails.empty());
}

}  // namespace
