// Live legs of a call, the call's prompt language, whether an extension can
// take another call, destination templates, and the capture switch.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../hand_clock.h"
#include "calls/call_account_services.h"
#include "calls/call_lookups.h"
#include "calls/capture_setting.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// The account settings the lookups read, kept here instead of in the
// account tables (which live in a folder above).
std::map<std::pair<int32_t, std::string>, std::string> lookup_settings;
std::map<int32_t, std::string> lookup_domain_language;

// A pair never stored reads as an empty string. The lookup uses find, so reading a missing setting
// does not add it to the map.
str lookup_setting(int32_t account, const str& column) {
    auto it = lookup_settings.find({account, std::string(column.view())});
    return it == lookup_settings.end() ? str() : str(it->second.c_str());
}
// Installed as set_account_setting, so a write made by the code under test lands in the same map
// that lookup_setting reads. The expiry test below relies on this to see "extts" being cleared.
void lookup_set_setting(int32_t account, const str& column, const str& value) {
    lookup_settings[{account, std::string(column.view())}] = std::string(value.view());
}
str lookup_ani(int32_t account) { return lookup_setting(account, str("ani")); }
str lookup_name(int32_t account) { return lookup_setting(account, str("name")); }
// A domain without an entry gives an empty string, which makes get_call_language go on to the
// system setting.
str lookup_language(int32_t domain) {
    auto it = lookup_domain_language.find(domain);
    return it == lookup_domain_language.end() ? str() : str(it->second.c_str());
}

// The tables are set up before the three call rows are added, so the tests can use the calls as
// rows 1 to 3. The account settings come from the maps above, which are cleared for each test
// because they outlive the fixture object.
struct call_lookups_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        use_hand_clock();
        reset_registry_for_test();
        db_table& cobjs = memory_table(table_id::cobjs);
        for (int i = 0; i < 3; ++i) cobjs.new_row(false);
        lookup_settings.clear();
        lookup_domain_language.clear();
        call_account_services& s = call_account_services_to_install();
        s.account_setting = lookup_setting;
        s.set_account_setting = lookup_set_setting;
        s.account_ani = lookup_ani;
        s.domain_audio_language = lookup_language;
        db_account_services_to_install().account_name = lookup_name;
        hand_wall_ms = 1700000000000;
    }
    void TearDown() override {
        call_account_services_to_install() = call_account_services{};
        db_account_services_to_install().account_name = nullptr;
        hand_wall_ms = 0;
    }
    // A leg of the account in the call, in the given state.
    static int add_leg(int32_t call, int32_t account, const char* state) {
        db_table& legs = memory_table(table_id::legs);
        int id = legs.new_row(false);
        legs.set(id, str("ref"), str(call, 0), db_write::none);
        // Account 0 leaves "ext" unset, so the leg belongs to its call but to no extension.
        if (account) legs.set(id, str("ext"), str(account, 0), db_write::none);
        legs.set(id, str("state"), str(state), db_write::none);
        return id;
    }
};

// The second argument names the leg to skip, and 0 means the call's primary leg. Leg c has an
// empty state and still counts as active; only "terminated" rules a leg out. The leg of call 2
// must not show up in any result for call 1.
TEST_F(call_lookups_fixture, first_active_leg_skips_the_given_or_primary_and_terminated_legs) {
    int a = add_leg(1, 0, "connected");
    int b = add_leg(1, 0, "terminated");
    int c = add_leg(1, 0, "");
    add_leg(2, 0, "connected");
    memory_table(table_id::cobjs).set(1, str("leg"), str(a, 0), db_write::none);
    EXPECT_EQ(first_active_leg(1, 0), c);  // primary a skipped, b terminated
    // With an explicit leg to skip, the primary leg is a valid result again, so a is returned
    // although it is the call's "leg".
    EXPECT_EQ(first_active_leg(1, c), a);
    EXPECT_EQ(first_active_leg(1, b), a);
    memory_table(table_id::legs).set(c, str("state"), str("terminated"), db_write::none);
    // Now b and c are terminated and a is skipped as the primary leg, so nothing is left and the
    // result is 0.
    EXPECT_EQ(first_active_leg(1, 0), 0);
    EXPECT_EQ(first_active_leg(3, 0), 0);  // a call without legs
}

// Call 2 has its own "lang" and call 1 has not, while both are in domain 3. The steps add and
// remove one source at a time to show the order: the call, its domain, the system setting, then
// "en".
TEST_F(call_lookups_fixture, call_language_falls_back_to_domain_system_and_en) {
    db_table& cobjs = memory_table(table_id::cobjs);
    cobjs.set(1, str("domain"), str("3"), db_write::none);
    cobjs.set(2, str("domain"), str("3"), db_write::none);
    cobjs.set(2, str("lang"), str("fr"), db_write::none);
    EXPECT_EQ(get_call_language(2), "fr");
    EXPECT_EQ(get_call_language(1), "en");  // the system's default
    ctrl_write_registry(setting_language_audio, str("nl"), false);
    EXPECT_EQ(get_call_language(1), "nl");
    EXPECT_EQ(get_call_language(0), "nl");
    lookup_domain_language[3] = "de";
    EXPECT_EQ(get_call_language(1), "de");
    EXPECT_EQ(get_call_language(0), "nl");  // no domain step for call 0
    // An empty system setting does not end the search with an empty language; "en" still follows.
    ctrl_write_registry(setting_language_audio, str(), false);
    lookup_domain_language.clear();
    EXPECT_EQ(get_call_language(1), "en");
}

TEST_F(call_lookups_fixture, extension_offer_follows_call_waiting_lines_and_external_reports) {
    enum class legs_of : uint8_t { none, one_terminated, two_in_one_call, two_calls };
    struct offer_case {
        const char* name;
        const char* cw;
        const char* lines;
        legs_of legs;
        offer_check check;
        bool external_report;  // "extcall" with a future "extts"
        bool expected;
    };
    // In the check column the first flag makes a "cw" of "false" count, the second demands a
    // single call, and the third marks the new call as external. "external" and "internal" name
    // the kind of call that may still come in beside an existing leg, and they hold even with the
    // first flag off. "lines" is compared with the number of different calls, not legs: two legs
    // in one call are 1 of 2 and pass, two calls are 2 of 2 and are refused. A text such as "x"
    // gives 0 lines, so even an idle extension is refused, while an empty value sets no limit.
    const offer_case cases[] = {
        {"cw false refuses even a terminated leg", "false", "", legs_of::one_terminated, {true, false, false}, false, false},
        {"cw false without legs", "false", "", legs_of::none, {true, false, false}, false, true},
        {"cw false not checked, no lines", "false", "", legs_of::one_terminated, {false, false, false}, false, true},
        {"cw external, internal call on a second line", "external", "", legs_of::one_terminated, {true, false, false}, false, true},
        {"cw external, external call", "external", "", legs_of::one_terminated, {true, false, true}, false, false},
        {"cw internal, internal call", "internal", "", legs_of::one_terminated, {false, false, false}, false, false},
        {"busy elsewhere refuses without legs", "false", "", legs_of::none, {true, false, false}, true, false},
        {"busy elsewhere ignored with call waiting", "", "", legs_of::none, {true, false, false}, true, true},
        {"lines 2, two legs of one call", "", "2", legs_of::two_in_one_call, {true, false, false}, false, true},
        {"lines 2, legs in two calls", "", "2", legs_of::two_calls, {true, false, false}, false, false},
        {"single call, any leg refuses", "", "5", legs_of::one_terminated, {false, true, false}, false, false},
        {"single call, no leg", "", "5", legs_of::none, {false, true, false}, false, true},
        {"lines not a number counts as 0", "", "x", legs_of::none, {false, false, false}, false, false},
    };
    for (const offer_case& c : cases) {
        // Every case starts from empty tables, as legs left by an earlier case would count as
        // calls of extension 7. This drops the fixture's call rows too; the legs carry just the
        // call number in "ref".
        init_tables();
        lookup_settings.clear();
        lookup_set_setting(7, str("cw"), str(c.cw));
        lookup_set_setting(7, str("lines"), str(c.lines));
        if (c.external_report) {
            lookup_set_setting(7, str("extcall"), str("0301234"));
            // "extts" is the end of the report as a hex count of nanoseconds on the clock_ns
            // scale, here 60 seconds ahead, so the report is still valid when the offer is
            // checked.
            lookup_set_setting(7, str("extts"), u64_to_hex(clock_ns() + 60000000000ull));
        }
        switch (c.legs) {
        case legs_of::none:
            break;
        case legs_of::one_terminated:
            add_leg(1, 7, "terminated");
            break;
        case legs_of::two_in_one_call:
            add_leg(1, 7, "connected");
            add_leg(1, 7, "onhold");
            break;
        case legs_of::two_calls:
            add_leg(1, 7, "connected");
            add_leg(2, 7, "onhold");
            break;
        }
        add_leg(3, 8, "connected");  // another extension's leg never counts
        EXPECT_EQ(extension_can_take_call(7, c.check), c.expected) << c.name;
    }
    // Without an account there is nothing to check, so the answer is true even with all three
    // flags set.
    EXPECT_TRUE(extension_can_take_call(0, offer_check{true, true, true}));
}

// The report ends 5 seconds after the start and the clock then moves 6 seconds. The end is
// measured with clock_ns, so the wall clock can stay where it is.
TEST_F(call_lookups_fixture, external_report_runs_out_and_is_cleared) {
    lookup_set_setting(7, str("extcall"), str("0301234"));
    lookup_set_setting(7, str("extts"), u64_to_hex(clock_ns() + 5000000000ull));
    EXPECT_EQ(active_external_call(7), "0301234");
    hand_clock_ns += 6000000000ull;
    EXPECT_EQ(active_external_call(7), "");
    // Reading the expired report is what clears "extts"; no timer runs in this test.
    EXPECT_EQ(lookup_setting(7, str("extts")), "");
    EXPECT_EQ(active_external_call(8), "");
}

TEST_F(call_lookups_fixture, destination_templates_expand_their_sequences) {
    lookup_set_setting(5, str("name"), str("201"));
    lookup_set_setting(5, str("ani"), str("+4930123"));
    lookup_set_setting(5, str("param1"), str("p1"));
    lookup_set_setting(5, str("param3"), str("p3"));
    struct template_case {
        const char* text;
        int32_t account;
        const char* from;
        const char* expected;
    };
    // "$u" and "$U" give the account's name, "$A" its ani, and a digit the matching param, so
    // "$1/$3" becomes "p1/p3". An unknown letter such as "$z" vanishes with its "$" and leaves the
    // text around it. An empty param is stricter: "$1$2" loses the "p1" as well. "$f" takes the
    // user part of the From value and replaces the whole result, so "pre" and "post" are gone and
    // "555" remains.
    const template_case cases[] = {
        {"$uX$$", 5, "", "201X$"},
        {"$z", 5, "", ""},
        {"a$zb", 5, "", "ab"},
        {"$u", 0, "", ""},             // no account: empty
        {"vm-$U-$A@host", 5, "", "vm-201-+4930123@host"},
        {"$1/$3", 5, "", "p1/p3"},
        {"$1$2", 5, "", ""},           // param2 empty: the whole result is empty
        {"pre$fpost", 5, "\"A\" <sip:555@x>;tag=1", "555"},
        {"$F", 5, "", ""},
        {"tail$", 5, "", "tail"},      // a "$" at the end is dropped
        {"plain", 5, "", "plain"},
    };
    for (const template_case& c : cases)
        EXPECT_EQ(expand_destination_template(str(c.text), c.account, str(c.from)), c.expected) << c.text;
}

TEST_F(call_lookups_fixture, capture_switch_values_and_expiry) {
    struct active_case {
        const char* value;
        bool active;
    };
    // The wall clock stands at 1700000000.000. The first word is the end time in seconds and the
    // second the length, so 1700000010.000 has 10 seconds left and 1699999999.999 ended one
    // millisecond ago.
    const active_case cases[] = {
        {"", false},
        {"true", true},
        {"false", false},
        {"1700000010.000 10", true},
        {"1699999999.999 10", false},
        {"1700000010.000", false},  // one word only
        {"0 10", false},
    };
    for (const active_case& c : cases) EXPECT_EQ(pcap_setting_active(str(c.value)), c.active) << c.value;

    // A positive number of seconds turns into an end time plus the length: now + 10 gives
    // 1700000010.000, followed by 10. Other values, "-5" included, pass through unchanged.
    EXPECT_EQ(pcap_setting_value(str("10")), "1700000010.000 10");
    EXPECT_EQ(pcap_setting_value(str("true")), "true");
    EXPECT_EQ(pcap_setting_value(str("")), "");
    EXPECT_EQ(pcap_setting_value(str("-5")), "-5");

    db_table& trunks = memory_table(table_id::trunks);
    trunks.set(2, str("pcap"), pcap_setting_value(str("10")), db_write::none);
    EXPECT_TRUE(check_pcap_setting(2));
    // One millisecond before the end the capture is still on. The next millisecond reaches the end
    // time exactly, which already counts as expired.
    hand_wall_ms += 9999;
    EXPECT_TRUE(check_pcap_setting(2));
    hand_wall_ms += 1;
    EXPECT_FALSE(check_pcap_setting(2));
    // The check that finds the setting expired also empties the column, so a caller must expect
    // check_pcap_setting to write to the trunk's row.
    EXPECT_EQ(trunks.get(2, str("pcap")), "");
    EXPECT_FALSE(check_pcap_setting(3));
}

}  // namespace
