// Desk phones bound to accounts by MAC address: the address forms, sharing
// a phone in a domain, the rows that go with their last account, the index
// from accounts to phones, and the check-sync notices and marks of a
// resync; rebooting, disabling and enabling accounts.
#include <set>
#include <string>
#include <vector>

#include "../log_capture.h"
#include "account_fixture.h"
#include "accounts/account_enabling.h"
#include "accounts/mac_account_index.h"
#include "accounts/mac_binding.h"
#include "accounts/phone_resync.h"
#include "tests/test_util.h"

namespace {

// Runs the phone table, the account index behind it, the resync and the account switches with the
// services around them replaced by lambdas. Most of these lambdas append a line to one shared
// list, and the tests compare that list and the table cells with exact values. The fixture empties
// the list after its own set-up, and a test that cares only about later events empties it again.
// Whole-list comparisons therefore check the order of the calls as well as their content. Steps
// inside a test build on the rows left by the steps before them.
std::vector<std::string> sent;

struct phone_binding : account_world {
    void SetUp() override {
        account_world::SetUp();
        // The pass replaces the index with what the table holds now, so pairs left by an earlier
        // test cannot show up in this one.
        index_phone_macs();
        sent.clear();
        account_change_services& s = account_change_services_to_install();
        s.rps_register_macs = [](int32_t, const str& mac, bool add) {
            sent.push_back((add ? "rps+ " : "rps- ") + text(mac));
        };
        // Only the length is kept because the address arrives as raw bytes: twelve hex digits make
        // six bytes, hence the "lease 6" expected below.
        s.expire_mac_lease = [](const str& bytes) { sent.push_back("lease " + std::to_string(bytes.length())); };
        // This one records nothing itself. Its result becomes the event text of the notice, so
        // agent "Phone A" without a reboot shows up as "check-sync;Phone A".
        s.js_check_sync = [](const str& agent, bool reboot) { return str(reboot ? "reboot;" : "check-sync;") + agent; };
        // The second number is the registration row, which lets a test tell which of several
        // bindings was addressed.
        s.post_to_http_registration = [](int32_t, int32_t row, const str& event, const str&, const str&) {
            sent.push_back("notify " + std::to_string(row) + " " + text(event));
        };
    }

    // The look-up takes the stored form of the address, upper case without separators. The result
    // is the raw list of account ids with spaces between them.
    static std::string users_of(const char* mac) {
        db_table& macs = memory_table(table_id::macs);
        return text(macs.get(macs.find(str("adr"), str(mac)), str("user")));
    }
    static int32_t phone(const char* mac) { return memory_table(table_id::macs).find(str("adr"), str(mac)); }
    // Collecting into a set makes the comparisons independent of the order in which the index
    // returns its rows.
    static std::set<int> phones_of(int32_t account) {
        std::set<int> out;
        for (int id : macs_of_account(account)) out.insert(id);
        return out;
    }
    // A binding of the account's phone that registered with the user name.
    static int32_t bind(int32_t account, const char* user, const char* agent) {
        db_table& regs = memory_table(table_id::registrations);
        int32_t row = regs.new_row(false);
        // A binding carries the same account in both columns, unlike the watch row in the
        // disabling test, which joins two accounts.
        regs.set(row, str("tuser"), str(account, 0), db_write::none);
        regs.set(row, str("fuser"), str(account, 0), db_write::none);
        // For a phone this is its address in stored form; the resync pairs registrations with
        // phones through it.
        regs.set(row, str("un"), str(user), db_write::none);
        regs.set(row, str("user_agent"), str(agent), db_write::none);
        regs.set(row, str("contact"), str("sip:40@192.0.2.9"), db_write::none);
        return row;
    }
};

TEST_F(phone_binding, address_forms) {
    struct form_case {
        const char* text;
        const char* stored;
    };
    // The colon form and the bare form both end as twelve upper-case characters. Dashes, dots and
    // a ten-digit address give an empty text, which stands for "not an address". The last case
    // shows that the characters need not be hex digits.
    const form_case cases[] = {
        {"0a:1b:2c:3d:4e:5f", "0A1B2C3D4E5F"},
        {"0A1B2C3D4E5F", "0A1B2C3D4E5F"},
        {"0a-1b-2c-3d-4e-5f", ""},
        {"0a.1b.2c.3d.4e.5f", ""},
        {"0A1B2C3D4E", ""},
        {"", ""},
        {"zzzzzzzzzzzz", "ZZZZZZZZZZZZ"},
    };
    for (const form_case& c : cases) EXPECT_EQ(text(normalize_mac_address(str(c.text))), c.stored) << c.text;
}

TEST_F(phone_binding, phones_are_shared_in_a_domain_and_go_with_their_last_account) {
    // The dashed spelling normalizes to an empty text and is skipped, so two inputs make one row
    // and one "rps+" entry. The result says whether the set changed.
    EXPECT_TRUE(set_user_mac_addresses(a40, domain, {str("0a:1b:2c:3d:4e:5f"), str("0a-1b-2c-3d-4e-5f")}));
    EXPECT_EQ(users_of("0A1B2C3D4E5F"), std::to_string(a40));
    // The password is generated, so only its shape can be checked: sixteen characters, digits and
    // lower-case letters.
    std::string pass = text(memory_table(table_id::macs).get(phone("0A1B2C3D4E5F"), str("pass")));
    EXPECT_EQ(pass.size(), 16u);
    EXPECT_EQ(pass.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    EXPECT_EQ(sent, std::vector<std::string>{"rps+ 0A1B2C3D4E5F"});
    // The same set again changes nothing and still resyncs.
    EXPECT_FALSE(set_user_mac_addresses(a40, domain, {str("0A1B2C3D4E5F")}));
    // A second extension shares it, in text order; an id of a deleted
    // account falls out when the list is rewritten.
    memory_table(table_id::macs)
        .set(phone("0A1B2C3D4E5F"), str("user"), str((std::to_string(a40) + " 999").c_str()), db_write::none);
    EXPECT_TRUE(set_user_mac_addresses(a41, domain, {str("0A1B2C3D4E5F")}));
    EXPECT_EQ(users_of("0A1B2C3D4E5F"), std::to_string(a40) + " " + std::to_string(a41));
    EXPECT_EQ(phones_of(a41), std::set<int>{phone("0A1B2C3D4E5F")});
    // The extension of the other domain cannot take it over.
    EXPECT_FALSE(set_user_mac_addresses(o40, other, {str("0A1B2C3D4E5F")}));
    EXPECT_EQ(users_of("0A1B2C3D4E5F"), std::to_string(a40) + " " + std::to_string(a41));
    // Removing it from one keeps the row for the other; from the last one
    // deletes it, its redirection and its lease.
    sent.clear();
    // The row id is kept now because a look-up by address has nothing to find once the phone is
    // deleted.
    int32_t row = phone("0A1B2C3D4E5F");
    EXPECT_TRUE(set_user_mac_addresses(a40, domain, {}));
    EXPECT_EQ(users_of("0A1B2C3D4E5F"), std::to_string(a41));
    EXPECT_TRUE(phones_of(a40).empty());
    // The other account still uses the phone, so neither its redirection nor its lease may be
    // touched yet.
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(set_user_mac_addresses(a41, domain, {}));
    EXPECT_FALSE(memory_table(table_id::macs).exists(row));
    EXPECT_TRUE(phones_of(a41).empty());
    EXPECT_EQ(sent, (std::vector<std::string>{"rps- 0A1B2C3D4E5F", "lease 6"}));
}

TEST_F(phone_binding, index_follows_the_user_lists) {
    // The index is fed directly here, with the row, the old list and the new list. Rows 7 and 8
    // need not exist in the table for this.
    update_mac_account_index(7, str(""), str("40 41"));
    update_mac_account_index(8, str(""), str("41 x"));
    EXPECT_EQ(phones_of(40), std::set<int>{7});
    EXPECT_EQ(phones_of(41), (std::set<int>{7, 8}));
    // "x" reads as number 0, so row 8 is filed under account 0 as well as under 41.
    EXPECT_EQ(phones_of(0), std::set<int>{8});
    // Account 40 is only in the old list and loses row 7. Account 41 is in both lists and keeps
    // it.
    update_mac_account_index(7, str("40 41"), str("41"));
    EXPECT_TRUE(phones_of(40).empty());
    EXPECT_EQ(phones_of(41), (std::set<int>{7, 8}));
    // The start-up pass builds it from the table alone.
    db_table& macs = memory_table(table_id::macs);
    int32_t row = macs.new_row(false);
    // Writing the cell does not go through the index update, so the pairs found below can only
    // come from the pass that follows.
    macs.set(row, str("user"), str((std::to_string(a40) + " " + std::to_string(a41)).c_str()), db_write::none);
    index_phone_macs();
    EXPECT_EQ(phones_of(a40), std::set<int>{row});
    EXPECT_EQ(phones_of(a41), std::set<int>{row});
    // The pairs fed in by hand had no table rows behind them, so the rebuild drops them.
    EXPECT_TRUE(phones_of(41).empty());
}

TEST_F(phone_binding, resync_tells_registered_phones_and_marks_the_others) {
    // Three phones but only two registrations: the third has nobody to notify and must be marked
    // instead.
    set_user_mac_addresses(a40, domain, {str("001122334455"), str("001122334466"), str("001122334477")});
    int32_t one = bind(a40, "001122334455", "Phone A");
    int32_t two = bind(a40, "001122334466", "Phone B");
    db_table& macs = memory_table(table_id::macs);
    // Starting all marks at "true" makes both outcomes visible: the unregistered phone turns to
    // "false", and the registered ones are seen to keep their value.
    for (const char* mac : {"001122334455", "001122334466", "001122334477"})
        macs.set(phone(mac), str("check-sync"), str("true"), db_write::none);
    sent.clear();
    resync_account_phones(a40);
    EXPECT_EQ(sent, (std::vector<std::string>{"notify " + std::to_string(one) + " check-sync;Phone A",
                                              "notify " + std::to_string(two) + " check-sync;Phone B"}));
    EXPECT_EQ(text(macs.get(phone("001122334455"), str("check-sync"))), "true");
    EXPECT_EQ(text(macs.get(phone("001122334466"), str("check-sync"))), "true");
    EXPECT_EQ(text(macs.get(phone("001122334477"), str("check-sync"))), "false");
    // Reboot tells the registered phones with the reboot flag.
    sent.clear();
    log_capture log(log_category::general, 1);
    reboot_account_phones(a40);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "notify " + std::to_string(one) + " reboot;Phone A");
    EXPECT_NE(log.text().find("Reboot accounts initiated from the web interface on user id 40"), std::string::npos);
}

TEST_F(phone_binding, accounts_of_other_kinds) {
    int32_t row = memory_table(table_id::macs).new_row(false);
    // Only the index links this phone to the attendant, as the user cell of the row is never
    // written. The mark checked at the end shows that the resync finds phones through the index.
    update_mac_account_index(row, str(), str(attendant, 0));
    log_capture log(log_category::general, 9);
    reboot_account_phones(attendant);
    reboot_account_phones(0);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(log.text(), "");
    // A resync sends nothing but still marks the phones.
    resync_account_phones(attendant);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(text(memory_table(table_id::macs).get(row, str("check-sync"))), "false");
}

TEST_F(phone_binding, disabling_drops_the_bindings_of_extensions) {
    int32_t binding = bind(a40, "40", "Phone A");
    db_table& regs = memory_table(table_id::registrations);
    int32_t watch = regs.new_row(false);
    // The disabled account appears here only as "tuser", with another account in "fuser". The row
    // must still go, so a match on that column alone is enough.
    regs.set(watch, str("fuser"), str(a41, 0), db_write::none);
    regs.set(watch, str("tuser"), str(a40, 0), db_write::none);
    regs.set(watch, str("event"), str("dialog"), db_write::none);
    log_capture log(log_category::general, 1);
    disable_user(a40);
    // An attendant gets the flag too. Account 0 and the unknown id 4711 must pass without effect;
    // the check further down makes sure that no row 4711 was created by writing the flag.
    disable_user(attendant);
    disable_user(0);
    disable_user(4711);
    EXPECT_EQ(text(memory_table(table_id::users).get(a40, str("disabled"))), "true");
    EXPECT_EQ(text(memory_table(table_id::users).get(attendant, str("disabled"))), "true");
    EXPECT_FALSE(regs.exists(binding));
    EXPECT_FALSE(regs.exists(watch));
    EXPECT_FALSE(memory_table(table_id::users).exists(4711));
    // Enabling writes "false" even for an account never disabled.
    enable_user(a41);
    EXPECT_EQ(text(memory_table(table_id::users).get(a41, str("disabled"))), "false");
    std::string a = std::to_string(a40), b = std::to_string(a41);
    EXPECT_NE(log.text().find("Disable user initiated from the web interface on user id " + a), std::string::npos);
    EXPECT_NE(log.text().find("Enable user initiated from the web interface on user id " + b), std::string::npos);
}

}  // namespace
