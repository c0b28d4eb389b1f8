// The maps from e-mail addresses and SMS numbers to accounts: lookups with
// and without a domain, the compacted list elements, removal of the last
// account, and the higher row for a shared SMS number.
#include "apps/address_maps.h"

#include <gtest/gtest.h>

#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "apps/mailbox/voicemail_callbacks.h"
#include "apps/notices/system_notices.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "system/registry.h"
#include "tests/apps/notice_fakes.h"
#include "tests/log_capture.h"

namespace {

// Fixture with two domains, a holding accounts 41 and 42 and b holding 43. Both maps are reached
// through functions and outlive a single test, so SetUp empties them.
class address_maps : public testing::Test {
protected:
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        install_notice_fakes();
        email_account_map().clear();
        sms_number_map().clear();
        create_domain({str("a.example")});
        create_domain({str("b.example")});
        a = find_domain_exact(str("a.example"));
        b = find_domain_exact(str("b.example"));
        a1 = user(a, "41");
        a2 = user(a, "42");
        // Created last, 43 has the highest id, which the log line expected in the e-mail test
        // relies on.
        b1 = user(b, "43");
    }
    static int32_t user(int32_t domain, const char* name) {
        return create_user(domain, 0, {str(name)}, str("extensions"), true, false).to_int();
    }
    int32_t a = 0, b = 0, a1 = 0, a2 = 0, b1 = 0;
};

TEST_F(address_maps, email_to_account) {
    add_account_email_addresses(b1, str("shared@x.example"));
    add_account_email_addresses(a1, str("Ann <shared@x.example>; o n e@x.exa mple;  ;"));
    add_account_email_addresses(a2, str("shared@x.example;\r\nsame@x.example"));
    // Account 41 gets this address after 42 did, yet the lookup in a.example must return 41: the
    // lower id wins, not the earlier entry.
    add_account_email_addresses(a1, str("same@x.example"));
    // An empty element ends nothing: the addresses after it count too.
    add_account_email_addresses(b1, str("first@x.example;;after@x.example; ;last@x.example"));
    // Capturing starts after the additions, so the line checked below comes from a lookup.
    log_capture log(log_category::general, 4);
    struct lookup_case {
        const char* address;
        const char* domain;
        int32_t expected;
    };
    // A known domain limits the search to its own accounts and gives 0 if none has the address. An
    // empty or unknown domain searches all accounts and takes the highest id. The address to look
    // up must be bare, since the form with a display name finds nothing.
    const lookup_case cases[] = {
        {"shared@x.example", "b.example", b1},
        {"shared@x.example", "a.example", a1},  // the lower id of the domain
        {"same@x.example", "a.example", a1},
        {"same@x.example", "b.example", 0},
        {"one@x.example", "", a1},  // blanks inside the element removed
        {"Ann <shared@x.example>", "", 0},
        {"missing@x.example", "a.example", 0},
        {"shared@x.example", "", std::max({a1, a2, b1})},
        {"shared@x.example", "nowhere.example", std::max({a1, a2, b1})},
        {"first@x.example", "", b1},
        {"after@x.example", "b.example", b1},
        {"last@x.example", "", b1},
    };
    for (const lookup_case& c : cases)
        EXPECT_EQ(email_to_account(str(c.address), str(c.domain)), c.expected) << c.address << " in " << c.domain;
    EXPECT_NE(log.text().find("Email address shared@x.example is used by 3 extensions, using 43@b.example"),
              std::string::npos)
        << log.text();

    // Removing the last account of each address empties the map.
    EXPECT_TRUE(email_account_map_has_entries());
    remove_account_email_addresses(b1, str("shared@x.example"));
    remove_account_email_addresses(a1, str("shared@x.example;same@x.example;one@x.example"));
    remove_account_email_addresses(a2, str("shared@x.example;same@x.example"));
    remove_account_email_addresses(b1, str("first@x.example;;after@x.example;;last@x.example"));
    EXPECT_FALSE(email_account_map_has_entries());
}

// The memory report's counters: only the members that are not 0, the
// running voicemail call-back chains among them.
TEST_F(address_maps, notification_counters) {
    // These tables are shared beyond this test, so they are emptied here and again at the end. The
    // first check needs every counter at 0.
    notice_rate_counters().clear();
    cell_callback_states().clear();
    supervisor_callback_states().clear();
    EXPECT_EQ(std::string(notification_counters_json().view()), "{}");
    add_account_email_addresses(a1, str("one@x.example;two@x.example"));
    add_account_email_addresses(a2, str("two@x.example"));
    EXPECT_EQ(std::string(notification_counters_json().view()), "{\"email_extension\":2}");
    // One entry counts as 1 here, whatever the 3 stored inside it.
    notice_rate_counters()[str("email_restart_system")] = notice_rate_counter{3, 0};
    EXPECT_EQ(std::string(notification_counters_json().view()), "{\"mail_counters\":1,\"email_extension\":2}");
    remove_account_email_addresses(a1, str("one@x.example;two@x.example"));
    remove_account_email_addresses(a2, str("two@x.example"));
    EXPECT_EQ(std::string(notification_counters_json().view()), "{\"mail_counters\":1}");
    // Naming a key is enough to create its entry, and the report counts entries.
    cell_callback_states()[a1];
    cell_callback_states()[a2];
    supervisor_callback_states()[a1];
    EXPECT_EQ(std::string(notification_counters_json().view()),
              "{\"mail_counters\":1,\"mailbox_callbacks\":2,\"supervisor_callbacks\":1}");
    cell_callback_states().clear();
    supervisor_callback_states().clear();
    notice_rate_counters().clear();
}

TEST_F(address_maps, sms_numbers) {
    db_table& users = memory_table(table_id::users);
    users.set(a1, str("sani"), str("+4930111"), db_write::none);
    users.set(b1, str("sani"), str("+4930111"), db_write::none);
    users.set(a2, str("sani"), str("+4930222"), db_write::none);
    // The cells are written directly to the table, and the rebuild then reads the numbers from
    // there.
    rebuild_sms_number_map();
    // Three accounts with two different numbers give two entries. The size is checked before the
    // lookups with [], which would add an entry for a missing number.
    EXPECT_EQ(sms_number_map().size(), 2u);
    EXPECT_EQ(sms_number_map()[str("+4930111")], std::max(a1, b1));
    EXPECT_EQ(sms_number_map()[str("+4930222")], a2);
    users.set(a2, str("sani"), str(), db_write::none);
    rebuild_sms_number_map();
    // The rebuild must drop numbers that no account has any more, not just add new ones. count is
    // used because [] would create the entry.
    EXPECT_EQ(sms_number_map().count(str("+4930222")), 0u);
}

}  // namespace
