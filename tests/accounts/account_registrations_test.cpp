// The legs of an extension, its registered time, and the removal of
// bindings and subscriptions with what a removal tells its neighbours.
#include "accounts/account_registrations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "accounts/registered_contacts.h"
#include "core/format.h"
#include "db/schema.h"
#include "system/registry.h"
#include "system/resource_usage.h"

namespace {

std::string reg_text(const str& s) { return std::string(s.view()); }

struct history_entry {
    int32_t account;
    bool registered;
    std::string user_agent, address, contact;
    int32_t left;
};
std::vector<history_entry> history;
std::vector<std::string> status_mails;
std::vector<int32_t> lastcalls;

void note_history(int32_t account, uint64_t, bool registered, const str& user_agent, const str& address,
                  const str& contact, int32_t left) {
    history.push_back({account, registered, reg_text(user_agent), reg_text(address), reg_text(contact), left});
}
void note_mail(int32_t, const str& text) { status_mails.push_back(reg_text(text)); }
void note_lastcall(int32_t account) { lastcalls.push_back(account); }

// The start value of a binding that began `ago` seconds before now.
str started_ago(int64_t ago) { return u64_to_hex(clock_ns() - static_cast<uint64_t>(ago) * 1000000000); }

// Account 1: extension "41" (kind row 3) of domain 2 with two bindings (rows
// 1 and 2, each registered 600 s ago) and one subscription (row 3); account
// 5: a hunt group.
struct account_registrations : testing::Test {
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        reset_resource_usage_for_test();
        use_hand_clock();
        history.clear();
        status_mails.clear();
        lastcalls.clear();
        registration_removal_services& s = registration_removal_services_to_install();
        s.add_registration_history = note_history;
        s.send_registration_status_email = note_mail;
        s.set_extension_lastcall = note_lastcall;
        db_table& users = memory_table(table_id::users);
        users.set(1, str("type"), str("extensions"), db_write::none);
        users.set(1, str("id"), str("3"), db_write::none);
        users.set(1, str("alias"), str("1"), db_write::none);
        memory_table(table_id::user_alias).set(1, str("name"), str("41"), db_write::none);
        memory_table(table_id::extensions).set(3, str("total_reg"), str("100"), db_write::none);
        users.set(5, str("type"), str("hunts"), db_write::none);
        db_table& regs = memory_table(table_id::registrations);
        for (int id : {1, 2, 3}) {
            regs.set(id, str("fuser"), str("1"), db_write::none);
            regs.set(id, str("tuser"), str("1"), db_write::none);
            regs.set(id, str("domain"), str("2"), db_write::none);
            regs.set(id, str("adr"), str("udp:192.0.2.%d:5060", format_arg_int(id)), db_write::none);
            regs.set(id, str("contact"), str("sip:41@192.0.2.%d", format_arg_int(id)), db_write::none);
            regs.set(id, str("user_agent"), str("Phone %d", format_arg_int(id)), db_write::none);
        }
        regs.set(1, str("start"), started_ago(600), db_write::none);
        regs.set(2, str("start"), started_ago(600), db_write::none);
        regs.set(3, str("start"), started_ago(600), db_write::none);
        regs.set(3, str("event"), str("presence"), db_write::none);
        memory_table(table_id::regidx).set(1, str("reg"), str("1"), db_write::none);
        memory_table(table_id::regidx).set(2, str("reg"), str("3"), db_write::none);
    }
    void TearDown() override { registration_removal_services_to_install() = registration_removal_services(); }
};

TEST_F(account_registrations, registered_time_of_the_bindings) {
    EXPECT_EQ(update_registered_time(1), 100 + 1200);
    advance_clock_s(60);
    EXPECT_EQ(update_registered_time(1), 100 + 1320);
    EXPECT_EQ(reg_text(memory_table(table_id::extensions).get(3, str("total_reg"))), "1420");
    EXPECT_EQ(reg_text(memory_table(table_id::registrations).get(1, str("accounted"))), "660");
    EXPECT_EQ(update_registered_time(5), 0);
    EXPECT_EQ(update_registered_time(0), 0);
    // A binding without a start counts nothing.
    memory_table(table_id::registrations).set(2, str("start"), str(), db_write::none);
    advance_clock_s(10);
    EXPECT_EQ(update_registered_time(1), 1430);
}

TEST_F(account_registrations, removing_bindings_and_subscriptions) {
    delete_registration(3);  // the subscription: row and index only
    EXPECT_FALSE(memory_table(table_id::registrations).exists(3));
    EXPECT_FALSE(memory_table(table_id::regidx).exists(2));
    EXPECT_TRUE(history.empty());
    EXPECT_TRUE(status_mails.empty());
    EXPECT_EQ(reg_text(memory_table(table_id::extensions).get(3, str("total_reg"))), "100");
    delete_registration(1);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].left, 1);
    EXPECT_FALSE(history[0].registered);
    EXPECT_EQ(history[0].address, "udp:192.0.2.1:5060");
    EXPECT_EQ(history[0].contact, "sip:41@192.0.2.1");
    ASSERT_EQ(status_mails.size(), 1u);
    EXPECT_EQ(status_mails[0], "Delete registration for account 41 contact udp:192.0.2.1:5060 for user-agent Phone 1");
    EXPECT_EQ(lastcalls, std::vector<int32_t>{1});
    EXPECT_FALSE(memory_table(table_id::regidx).exists(1));
    // Both bindings counted up to the removal.
    EXPECT_EQ(reg_text(memory_table(table_id::extensions).get(3, str("total_reg"))), "1300");
    delete_registration(2);
    EXPECT_EQ(history.back().left, 0);
    EXPECT_EQ(memory_table(table_id::registrations).row_count(), 0u);
    delete_registration(2);  // gone: nothing
    delete_registration(0);
    EXPECT_EQ(history.size(), 2u);
}

// The status notice reads the account's bindings, as the user's status
// report does; a binding found expired on the way is removed once, and the
// notice of its removal sees it gone.
TEST_F(account_registrations, a_notice_that_reads_the_bindings_meets_no_removed_one) {
    static std::vector<int64_t> seen;
    seen.clear();
    registration_removal_services_to_install().send_registration_status_email = [](int32_t account, const str& text) {
        seen.push_back(get_registered_contacts(account).contacts.size());
        note_mail(account, text);
    };
    db_table& regs = memory_table(table_id::registrations);
    for (int id : {1, 2}) {
        regs.set(id, str("event"), str(), db_write::none);
        regs.set(id, str("date"), u64_to_hex(clock_ns() - 2000000000), db_write::none);
    }
    EXPECT_TRUE(get_registered_contacts(1).contacts.empty());
    EXPECT_EQ(status_mails.size(), 2u);
    EXPECT_EQ(seen, (std::vector<int64_t>{0, 0}));
    EXPECT_FALSE(regs.exists(1));
    EXPECT_FALSE(regs.exists(2));
}

TEST_F(account_registrations, removing_by_column) {
    memory_table(table_id::registrations).set(4, str("fuser"), str("7"), db_write::none);
    delete_registrations_where(str("fuser"), str("1"));
    EXPECT_EQ(memory_table(table_id::registrations).all_rows(), id_set(4));
    EXPECT_EQ(history.size(), 2u);
}

TEST_F(account_registrations, legs_and_busy_legs) {
    db_table& legs = memory_table(table_id::legs);
    struct leg_case {
        const char* ext;
        const char* inbound;
        const char* state;
    };
    const leg_case cases[] = {
        {"1", "true", "ringing"}, {"1", "", "onhold"},    {"1", "", "ringing"},
        {"1", "", "holding"},     {"1", "", "connected"}, {"2", "true", "connected"},
    };
    for (const leg_case& c : cases) {
        int id = legs.new_row(false);
        legs.set(id, str("ext"), str(c.ext), db_write::none);
        legs.set(id, str("inbound"), str(c.inbound), db_write::none);
        legs.set(id, str("state"), str(c.state), db_write::none);
    }
    EXPECT_EQ(count_extension_legs(1), 5);
    EXPECT_EQ(count_extension_busy_legs(1), 4);
    EXPECT_EQ(count_extension_legs(3), 0);
}

}  // namespace
