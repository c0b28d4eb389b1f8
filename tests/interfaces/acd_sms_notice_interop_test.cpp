// A message received for an agent group while none of its agents is
// online goes by e-mail to each manager of the group (the members of the
// domain's "acd" permission groups), as aiosmtpd on 127.0.0.1 receives
// it; a group without managers only logs that.
#include <gtest/gtest.h>

#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/group_rows.h"
#include "accounts/installs.h"
#include "apps/address_maps.h"
#include "apps/installs.h"
#include "apps/sms_reception.h"
#include "tests/interfaces/email_fixture.h"

namespace {

// Sets up one agent group, account 50, that lists agent 41 and owns the SMS number +4930555. The
// tests hand a message straight to receive_sms and then look at what reached the sink or the log.
// The group has no managers until a test creates a permission group for them.
class acd_sms_notice_interop : public email_fixture {
protected:
    void SetUp() override {
        email_fixture::SetUp();
        install_accounts();
        install_apps();
        // A failed ASSERT inside a helper ends just that helper; the wrapper makes it end SetUp as
        // well.
        ASSERT_NO_FATAL_FAILURE(install_default_templates({"email_sms.htm"}));
        set(setting_email_from, "PBX <pbx@example.com>");
        set(setting_email_rate_limit, "100");
        create_domain({str("d.example")});
        domain = find_domain_exact(str("d.example"));
        group = create_user(domain, 0, {str("50")}, str("acds"), true, false).to_int();
        int32_t row = memory_table(table_id::acds).new_row(false);
        // The group's id cell links the account to its row in acds, so that row has to exist
        // first.
        memory_table(table_id::users).set(group, str("id"), str(row, 0), db_write::none);
        memory_table(table_id::acds).set(row, str("all_agents"), str("41"), db_write::none);
        memory_table(table_id::users).set(group, str("sani"), str("+4930555"), db_write::none);
        mail_extension(domain, "41", "agent@example.com");
        // Comes after the write of sani, since a map built before it could not lead +4930555 to
        // the group.
        rebuild_sms_number_map();
    }
    int32_t domain = 0, group = 0;
};

}  // namespace

TEST_F(acd_sms_notice_interop, each_manager_is_mailed) {
    peer_process sink;
    std::string port = start_sink(sink, "plain", "sink");
    ASSERT_FALSE(port.empty());
    set(setting_email_smtp, "127.0.0.1:" + port);
    id_set managers;
    managers.insert(mail_extension(domain, "61", "ann@example.com"));
    managers.insert(mail_extension(domain, "62", "bob@example.com"));
    new_public_group(domain, str("supervisors"), str("acd"), managers);
    receive_sms(str("+491702"), str("+4930555"), str("please call back"));
    ASSERT_TRUE(drive([&] { return received("sink", 2); })) << log_text() << read_file("sink/sink.out");
    std::string recipients;
    // The two mails may arrive in either order, so the recipients are gathered here and looked up
    // after the loop.
    for (int n = 1; n <= 2; ++n) {
        std::string body;
        json_value headers = read_message("sink", n, body);
        recipients += to_std(headers.get_string(str("To"))) + " ";
        // The group may appear as its bare number or with the number in brackets after a name;
        // both forms pass.
        const bool names_group = body.find("50 received a message from <b>+491702</b>") != std::string::npos ||
                                 body.find("(50) received a message from <b>+491702</b>") != std::string::npos;
        EXPECT_TRUE(names_group) << body;
        EXPECT_NE(body.find("please call back"), std::string::npos) << body;
    }
    EXPECT_NE(recipients.find("ann@example.com"), std::string::npos) << recipients;
    EXPECT_NE(recipients.find("bob@example.com"), std::string::npos) << recipients;
    EXPECT_EQ(recipients.find("agent@example.com"), std::string::npos) << recipients;
    EXPECT_FALSE(received("sink", 3));
}

TEST_F(acd_sms_notice_interop, a_group_without_managers_logs_it) {
    set_log_level(log_category::app, str("5"));
    receive_sms(str("+491702"), str("+4930555"), str("nobody reads this"));
    EXPECT_TRUE(logged("Agent group 50 has no managers for missed message notitfication")) << log_text();
    // No mail client exists, so nothing was even queued, and the test needs no sink.
    EXPECT_TRUE(email_clients().empty());
}
