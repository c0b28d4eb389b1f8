// Emergency locations: rows shared by equal locations, refreshed, deleted
// with their last reference; setLocation; and the location provider's
// script seeing location changes and emergency numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "script/js_call_frame.h"
#include "script/natives/eani_natives.h"
#include "script/natives/emergency_locations.h"
#include "script_fixture.h"

namespace {

// Drives the location and emergency-number functions against in-memory tables, with a provider
// script that only records what it is told. SetUp creates one domain and stores an eani.js whose
// two functions push each call onto a script array. A case then makes accounts with new_account,
// calls the functions directly or through a script, and compares table cells through cell() and
// provider calls through seen(). Reading seen() empties the array, so each check covers only the
// calls since the previous one.
class emergency_locations : public script_host {
protected:
    void SetUp() override {
        // Set before the base SetUp, so that setup already runs at this time; TearDown undoes the
        // two in reverse order.
        hand_wall_ms = 1700000000000;
        script_host::SetUp();
        install_accounts();
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        js_init();
        store("eani.js",
              "var seen = []; system.eani = function (d, a, n) { seen.push(d + '|' + a + '|' + n); };"
              " system.location = function (o) { seen.push(JSON.stringify(o)); };");
        seen();  // what an earlier case of the process left
        lines();
    }
    void TearDown() override {
        script_host::TearDown();
        hand_wall_ms = 0;
    }
    // Builds an account straight from table rows and returns its row in "users", the id the tested
    // functions take. The alias and the user refer to each other, so both rows must exist before
    // either reference is written. Ids are stored as text. "type" names the table that holds the
    // account's own settings and "id" the row in it, which set_eani follows.
    int32_t new_account(int32_t in_domain, const char* name) const {
        db_table& aliases = memory_table(table_id::user_alias);
        int32_t user = users().new_row(false);
        int32_t alias = aliases.new_row(false);
        aliases.set(alias, str("name"), str(name), db_write::none);
        aliases.set(alias, str("domain"), str(in_domain, 0), db_write::none);
        aliases.set(alias, str("user"), str(user, 0), db_write::none);
        users().set(user, str("alias"), str(alias, 0), db_write::none);
        users().set(user, str("domain"), str(in_domain, 0), db_write::none);
        users().set(user, str("type"), str("extensions"), db_write::none);
        users().set(user, str("id"), str(extensions().new_row(false), 0), db_write::none);
        return user;
    }
    // An extension's own setting (its row in "extensions").
    static void set_eani(int32_t account, const char* number) {
        extensions().set(users().get(account, str("id")).to_int(), str("eani"), str(number), db_write::none);
    }
    static db_table& extensions() { return memory_table(table_id::extensions); }
    static db_table& users() { return memory_table(table_id::users); }
    static db_table& locations() { return memory_table(table_id::locations); }
    // Returns a copy, so a value read before a change, such as a timestamp, can be compared after
    // the row is rewritten.
    static std::string cell(table_id table, int32_t row, const char* column) {
        return std::string(memory_table(table).get(row, str(column)).view());
    }
    // The typeof guard gives an empty text when no script has defined the array yet. Several calls
    // come back joined by line breaks, in call order.
    static std::string seen() {
        return script_host::value("var s = typeof seen === 'undefined' ? '' : seen.join('\\n'); seen = []; s");
    }
    // Only the street varies, so two places are equal exactly when their streets are.
    static emergency_location place(const char* street) {
        return make_location({str("Office"), str(), str(street), str(), str("Boston"), str("MA"), str("02110"),
                              str("US"), str("42.35"), str("-71.05")});
    }
    static void provider(const char* address) { ctrl_write_setting(setting_location_provider, str(address)); }

    int32_t domain = 0;
};

TEST_F(emergency_locations, equal_locations_share_a_row_that_goes_with_its_last_reference) {
    int32_t alice = new_account(domain, "alice"), bob = new_account(domain, "bob");
    assign_location(domain, alice, place("1 Main St"));
    assign_location(domain, bob, place("1 Main St"));
    ASSERT_EQ(locations().size(), 1u);
    const int32_t shared = locations().first();
    EXPECT_EQ(cell(table_id::users, alice, "location"), std::to_string(shared));
    EXPECT_EQ(cell(table_id::users, bob, "location"), std::to_string(shared));
    EXPECT_EQ(cell(table_id::locations, shared, "domain"), std::to_string(domain));
    EXPECT_EQ(cell(table_id::locations, shared, "street"), "1 Main St");
    EXPECT_EQ(cell(table_id::locations, shared, "longitude"), "-71.05");
    // One reference each from Alice and Bob; the domain has no default location yet.
    EXPECT_EQ(location_references(domain, shared), 2);

    // The same location again only refreshes the timestamp.
    const std::string stamp = cell(table_id::locations, shared, "timestamp");
    advance_clock_s(60);
    assign_location(domain, alice, place("1 Main St"));
    EXPECT_EQ(std::stoul(cell(table_id::locations, shared, "timestamp")), std::stoul(stamp) + 60);
    EXPECT_EQ(locations().size(), 1u);

    // Alice moves: the row stays for Bob; Bob moves too: it goes.
    assign_location(domain, alice, place("2 Side St"));
    EXPECT_TRUE(locations().exists(shared));
    assign_location(domain, bob, place("2 Side St"));
    EXPECT_FALSE(locations().exists(shared));
    // Alice's move made a second row beside the shared one. Bob's move reuses hers and drops the
    // old one, which brings the count back to one.
    EXPECT_EQ(locations().size(), 1u);
    EXPECT_EQ(cell(table_id::users, alice, "location"), cell(table_id::users, bob, "location"));

    // A row that is also the domain's default stays when its extension moves.
    const int32_t side = locations().first();
    // Account 0 stands for the domain itself: the reference goes into its default_location, and
    // the existing equal row is reused.
    assign_location(domain, 0, place("2 Side St"));
    EXPECT_EQ(cell(table_id::domains, domain, "default_location"), std::to_string(side));
    assign_location(domain, alice, place("3 Far Rd"));
    assign_location(domain, bob, place("3 Far Rd"));
    // Both accounts have left, but default_location still counts as a reference.
    EXPECT_TRUE(locations().exists(side));

    // All ten texts empty: the reference goes, and the row with it.
    const int32_t far = users().get(alice, str("location")).to_int();
    update_account_location(domain, alice, std::vector<str>(10));
    update_account_location(domain, bob, std::vector<str>(10));
    EXPECT_EQ(cell(table_id::users, alice, "location"), "");
    EXPECT_EQ(cell(table_id::users, bob, "location"), "");
    EXPECT_FALSE(locations().exists(far));
    // assign_location and update_account_location change tables only; js_location_change is the
    // separate call that reports a change.
    EXPECT_EQ(seen(), "") << "no assignment is reported to the provider";
}

// Texts are neither escaped nor checked for form: markup stays as it is, and a latitude need not
// be a number. A name of 300 bytes is not refused but loses its last 44.
TEST_F(emergency_locations, texts_are_stored_unchanged_and_cut_at_256_bytes) {
    int32_t alice = new_account(domain, "alice");
    const std::string long_name(300, 'n');
    update_account_location(domain, alice,
                            {str(long_name.c_str()), str("<b>\"x\"</b>"), str(), str(), str(), str(), str(), str(),
                             str("north"), str("far west")});
    const int32_t id = users().get(alice, str("location")).to_int();
    EXPECT_EQ(cell(table_id::locations, id, "name"), long_name.substr(0, 256));
    EXPECT_EQ(cell(table_id::locations, id, "comment"), "<b>\"x\"</b>");
    EXPECT_EQ(cell(table_id::locations, id, "latitude"), "north");
}

TEST_F(emergency_locations, set_location_finds_the_domain_and_account_or_changes_nothing) {
    int32_t alice = new_account(domain, "alice");
    // The first two arguments are left unquoted so that a row can pass either a quoted domain name
    // or a bare numeric id.
    const char* call = "system.setLocation(%s, %s, 'HQ', '', '5 Elm St', '', 'Salem', 'MA', '01970', 'US', '', '')";
    struct row {
        std::string domain, account;
        bool own, domain_default;
    } rows[] = {
        {"'pbx.example'", "'alice'", true, false},
        {std::to_string(domain), "'nobody'", false, true},
        {"'elsewhere.example'", "'alice'", false, false},
        {"0", "'alice'", false, false},
        {"9999", "'alice'", false, false},
    };
    for (const row& r : rows) {
        // Both references are cleared along with the rows, so no round sees a location left by the
        // one before.
        users().set(alice, str("location"), str(), db_write::none);
        memory_table(table_id::domains).set(domain, str("default_location"), str(), db_write::none);
        locations().delete_all();
        char script[512];
        snprintf(script, sizeof script, call, r.domain.c_str(), r.account.c_str());
        // The script gets undefined whether or not anything was stored, so only the tables tell
        // the outcomes apart.
        EXPECT_EQ(value(script), "undefined") << script;
        EXPECT_EQ(!cell(table_id::users, alice, "location").empty(), r.own) << script;
        EXPECT_EQ(!cell(table_id::domains, domain, "default_location").empty(), r.domain_default) << script;
        EXPECT_EQ(locations().size(), r.own || r.domain_default ? 1u : 0u) << script;
    }
    EXPECT_EQ(seen(), "");
}

TEST_F(emergency_locations, the_provider_hears_numbers_only_when_configured) {
    int32_t alice = new_account(domain, "alice");
    js_eani_change(domain, alice, str("+19785550100"), true);
    EXPECT_EQ(seen(), "") << "no location provider";
    EXPECT_EQ(lines(), "");
    provider("https://provider.example");
    // An emergency text is reported whole, even over the account's own eani. Otherwise an own eani
    // silences the report, and without one the part after the last space counts: "+19785550199
    // +19785550100" gives the second number, and a trailing space gives an empty number that is
    // still reported. A wholly empty text reports nothing.
    struct row {
        const char* eani;
        const char* text;
        bool emergency;
        std::string expected;
    } rows[] = {
        {"", "+19785550100", true, "pbx.example|alice|+19785550100"},
        {"", "+19785550199 +19785550100", false, "pbx.example|alice|+19785550100"},
        {"", "+19785550199 ", false, "pbx.example|alice|"},
        {"", "", false, ""},
        {"+19785550111", "+19785550100", false, ""},
        {"+19785550111", "+19785550100", true, "pbx.example|alice|+19785550100"},
    };
    for (const row& r : rows) {
        set_eani(alice, r.eani);
        js_eani_change(domain, alice, str(r.text), r.emergency);
        EXPECT_EQ(seen(), r.expected) << r.text << " " << r.eani;
    }
    // With account 0 the change is the domain's own, and the account field is empty.
    js_eani_change(domain, 0, str("+19785550122"), false);
    EXPECT_EQ(seen(), "pbx.example||+19785550122");
    memory_table(table_id::domains).set(domain, str("e911_ani"), str("+19785550133"), db_write::none);
    js_eani_change(domain, 0, str("+19785550122"), false);
    EXPECT_EQ(seen(), "") << "the domain's emergency number takes precedence";
}

TEST_F(emergency_locations, synchronisation_raises_the_web_request_limit_once) {
    ctrl_write_setting(setting_max_web_requests, str("5"));
    js_sync_eani();
    EXPECT_EQ(cell(table_id::domains, domain, "name"), "pbx.example");
    EXPECT_EQ(ctrl_read_registry(setting_max_web_requests), "5") << "no location provider";
    provider("https://provider.example");
    create_domain({str("two.example")});
    create_domain({str("three.example")});
    std::vector<int32_t> accounts;
    for (int i = 0; i < 11; ++i) accounts.push_back(new_account(domain, ("x" + std::to_string(i)).c_str()));
    users().set(accounts[10], str("disabled"), str("true"), db_write::none);
    set_eani(accounts[0], "+19785550140");
    users().set(accounts[1], str("ani"), str("+19785550150 +19785550151"), db_write::none);
    memory_table(table_id::domains).set(domain, str("ani"), str("+19785550160"), db_write::none);
    lines();
    js_sync_eani();
    // 13 equals the three domains plus the ten accounts that are not disabled; x10 is the disabled
    // one.
    EXPECT_EQ(ctrl_read_registry(setting_max_web_requests), "13");
    EXPECT_EQ(lines(), "Sync EANI: Increasing the number of web requests from 5 to 13\n");
    // Only holders of a number are reported: the domain by its ani, x0 by its own eani, x1 by the
    // last number of its ani.
    EXPECT_EQ(seen(), "pbx.example||+19785550160\npbx.example|x0|+19785550140\npbx.example|x1|+19785550151");
    js_sync_eani();
    EXPECT_EQ(ctrl_read_registry(setting_max_web_requests), "13");
    EXPECT_EQ(lines(), "");
    // A limit already above the need is left alone, never lowered to 13.
    ctrl_write_setting(setting_max_web_requests, str("20"));
    js_sync_eani();
    EXPECT_EQ(ctrl_read_registry(setting_max_web_requests), "20");
}

TEST_F(emergency_locations, location_changes_reach_the_provider_with_their_accounts) {
    int32_t alice = new_account(domain, "alice"), bob = new_account(domain, "bob");
    assign_location(domain, 0, place("1 Main St"));
    const int32_t main_st = locations().first();
    assign_location(domain, bob, place("2 Side St"));
    const int32_t side = users().get(bob, str("location")).to_int();
    // For "add" and "delete" the last argument is a location, for "assign" an account. Alice has
    // no location of her own, so a change to the domain's default affects her and not Bob.
    js_location_change(domain, str("add"), main_st);
    // This only reports: the row and Bob's reference remain, which is why the next call can still
    // give his location.
    js_location_change(domain, str("delete"), side);
    js_location_change(domain, str("assign"), bob);
    // JSON.stringify keeps the order in which properties were added, so the comparison fixes their
    // order too.
    EXPECT_EQ(seen(), "{\"operation\":\"add\",\"domain\":" + std::to_string(domain) + ",\"id\":" +
                          std::to_string(main_st) + ",\"affected\":[" + std::to_string(alice) + "]}\n" +
                          "{\"operation\":\"delete\",\"domain\":" + std::to_string(domain) + ",\"id\":" +
                          std::to_string(side) + ",\"affected\":[" + std::to_string(bob) + "]}\n" +
                          "{\"operation\":\"assign\",\"domain\":" + std::to_string(domain) + ",\"id\":" +
                          std::to_string(bob) + ",\"location\":" + std::to_string(side) + "}");
    // Unlike assign_location, this reports to the provider by itself, and it leaves the row in
    // place though Bob held the last reference.
    revoke_account_location(bob);
    EXPECT_EQ(seen(), "{\"operation\":\"revoke\",\"domain\":" + std::to_string(domain) + ",\"id\":" +
                          std::to_string(bob) + "}");
    EXPECT_EQ(cell(table_id::users, bob, "location"), "");
    EXPECT_TRUE(locations().exists(side)) << "the row stays";

    // An exception in the provider's script ends up in the log, and js_location_change still
    // returns to its caller.
    store("eani.js", "system.location = function (o) { throw new Error('down'); };");
    js_location_change(domain, str("add"), main_st);
    EXPECT_NE(lines().find("Location change"), std::string::npos);
}

}  // namespace
