// Cell phones of extensions and the address books: when a cell phone rings
// (caller patterns, working hours and service flags), whose cell phone a
// number is, and which address-book entry a number finds.
#include "apps/extension/cell_phones.h"

#include <gtest/gtest.h>

#include <string>

#include "../hand_clock.h"
#include "../test_sources.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "apps/address_book_lookup.h"
#include "calls/call_account_services.h"
#include "core/json.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// The state of the service flags, by account id.
std::map<int32_t, std::string>& cp_flag_states() {
    static std::map<int32_t, std::string> states;
    return states;
}

struct cell_phones : testing::Test {
    int32_t domain = 0;
    int32_t other_domain = 0;
    int32_t ext = 0;  // extension 41 of pbx.example

    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        init_settings();
        install_accounts();
        call_account_services_to_install().srvflag_state = [](int32_t account) {
            return str(cp_flag_states()[account].c_str());
        };
        create_domain({str("pbx.example")});
        create_domain({str("other.example")});
        domain = find_domain_exact(str("pbx.example"));
        other_domain = find_domain_exact(str("other.example"));
        ext = account(domain, "41", "extensions");
    }

    int32_t account(int32_t in, const char* name, const char* kind) {
        int32_t id = create_user(in, 0, {str(name)}, str(kind), true, false).to_int();
        if (std::string(kind) == "extensions") {
            int32_t row = memory_table(table_id::extensions).new_row(false);
            memory_table(table_id::users).set(id, str("id"), str(row, 0), db_write::none);
        }
        return id;
    }
    void set_extension(int32_t account, const char* column, const char* value) {
        int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
        memory_table(table_id::extensions).set(row, str(column), str(value), db_write::none);
    }
    void set_domain(int32_t id, const char* column, const char* value) {
        memory_table(table_id::domains).set(id, str(column), str(value), db_write::none);
    }
    void cell(int32_t owner, const char* number) {
        db_table& cells = memory_table(table_id::cells);
        int32_t row = cells.new_row(false);
        cells.set(row, str("user"), str(owner, 0), db_write::none);
        cells.set(row, str("number"), str(number), db_write::none);
    }
    int32_t entry(int32_t in, int32_t user, const char* column, const char* number, const char* type) {
        db_table& book = memory_table(table_id::adrbook);
        int32_t row = book.new_row(false);
        book.set(row, str("domain"), str(in, 0), db_write::none);
        if (user != 0) book.set(row, str("user"), str(user, 0), db_write::none);
        book.set(row, str(column), str(number), db_write::none);
        book.set(row, str("type"), str(type), db_write::none);
        return row;
    }
};

// The caller patterns: "disable_cell" wins over everything, "cell_always"
// over "cell_never"; a caller in neither list rings the cell phone.
TEST_F(cell_phones, caller_patterns_decide_whether_the_cell_phone_rings) {
    struct row {
        const char* disable;
        const char* always;
        const char* never;
        const char* caller;
        bool rings;
    } cases[] = {
        {"", "", "", "+15550100", true},
        {"true", "+1555*", "", "+15550100", false},
        {"", "", "+1555*", "+15550100", false},
        {"", "", "+1555* +1666*", "+16660100", false},
        {"", "", "  +1666*", "+16660100", false},
        {"", "+15550100", "+1555*", "+15550100", true},
        {"", "+15550100", "+1555*", "+15550101", false},
        {"false", "", "+1777*", "+15550100", true},
    };
    for (const row& c : cases) {
        set_extension(ext, "disable_cell", c.disable);
        set_extension(ext, "cell_always", c.always);
        set_extension(ext, "cell_never", c.never);
        EXPECT_EQ(cell_phone_rings_for_caller(ext, str(c.caller)), c.rings)
            << c.disable << "|" << c.always << "|" << c.never << "|" << c.caller;
    }
}

// Working hours: the extension's "cell_night" else the domain's; a service
// flag rings while set, "-flag" while not set (each read through the
// service-flag slot, which the table drives); an account that is no flag
// reads as not set; "specify" asks the time rule of the row's hours, which
// are empty here: no working hours; anything else always rings.
TEST_F(cell_phones, working_hours_follow_the_flags_and_their_inversion) {
    int32_t flag = account(domain, "70", "srvflags");
    int32_t not_a_flag = account(domain, "71", "hunts");
    std::string f = std::to_string(flag), n = std::to_string(not_a_flag);
    struct row {
        std::string extension_value;
        std::string domain_value;
        const char* flag_state;
        bool rings;
    } cases[] = {
        {"", "", "true", true},       {"always", "", "false", true},
        {f, "", "true", true},        {f, "", "false", false},
        {"-" + f, "", "true", false}, {"-" + f, "", "false", true},
        {"", f, "false", false},      {"", "-" + f, "false", true},
        {"always", f, "false", true},  // the extension's own value holds
        {n, "", "true", false},       {"-" + n, "", "true", true},
        {"-", "", "true", true},
        {"specify", "", "true", false},  {"", "specify", "true", false},
        {"always", "specify", "true", true},
    };
    for (const row& c : cases) {
        set_extension(ext, "cell_night", c.extension_value.c_str());
        set_domain(domain, "cell_night", c.domain_value.c_str());
        cp_flag_states()[flag] = c.flag_state;
        cp_flag_states()[not_a_flag] = c.flag_state;
        EXPECT_EQ(cell_phone_rings_now(ext), c.rings)
            << c.extension_value << "|" << c.domain_value << "|" << c.flag_state;
    }
}

// The rule's reading, by the cases the browser client's rule field reads
// alike (tests/apps/cell_rule_cases.json): modes "", "always" and "kept"
// ring always.
TEST(cell_night_rules, read_as_the_client_reads_them) {
    const std::string text = test_source_text("apps/cell_rule_cases.json");
    json_value table;
    ASSERT_TRUE(json_value::parse_complete(str(text.data(), static_cast<int>(text.size())), table));
    const json_value::item_list& cases = table.get_array(str("cases")).items();
    ASSERT_GT(cases.size(), 10u);
    for (const json_value& c : cases) {
        const str mode = c.get_string(str("mode"));
        const cell_night_rule::when expected = mode == "hours"   ? cell_night_rule::when::hours
                                               : mode == "set"   ? cell_night_rule::when::flag_set
                                               : mode == "unset" ? cell_night_rule::when::flag_unset
                                                                 : cell_night_rule::when::always;
        const cell_night_rule rule = read_cell_night(c.get_string(str("text")));
        const std::string flag(c.get_string(str("flag")).view());
        EXPECT_EQ(rule.rings, expected) << c.get_string(str("text")).view() << ": " << c.get_string(str("why")).view();
        EXPECT_EQ(rule.flag, flag.empty() ? 0 : std::stoi(flag)) << c.get_string(str("text")).view();
    }
}

// "specify" rings inside the weekday's hours of the extension's row (or the
// domain's), and all day on one of its holidays.
TEST_F(cell_phones, specified_working_hours_follow_the_clock) {
    use_hand_clock();
    set_extension(ext, "cell_night", "specify");
    set_extension(ext, "hours_mon", "8:00-17:00");
    const struct {
        uint64_t ms;
        const char* holidays;
        bool rings;
    } cases[] = {
        {1797242400000, "", true},       // Monday 2026-12-14 10:00 UTC
        {1797274800000, "", false},      // 19:00
        {1797274800000, "12/14", true},  // a holiday
        {1797328800000, "", false},      // Tuesday 10:00: no hours
    };
    for (const auto& c : cases) {
        hand_wall_ms = c.ms;
        set_extension(ext, "hours_holiday", c.holidays);
        EXPECT_EQ(cell_phone_rings_now(ext), c.rings) << c.ms << " " << c.holidays;
    }
    hand_wall_ms = 0;
}

// The owner of a number: exact numbers first, then (with "seven_digits")
// the last seven digits; only owners of the domain count.
TEST_F(cell_phones, cell_phone_owner_by_number_and_last_seven_digits) {
    int32_t other = account(other_domain, "41", "extensions");
    int32_t second = account(domain, "42", "extensions");
    cell(other, "+15550100");
    cell(ext, "+15550100");
    cell(second, "5550199");
    struct row {
        int32_t in;
        const char* seven_digits;
        const char* number;
        int32_t owner;
    } cases[] = {
        {domain, "", "+15550100", ext},
        {other_domain, "", "+15550100", other},
        {domain, "", "+15555550199", 0},
        {domain, "true", "+15555550199", second},
        {domain, "true", "5550199", second},
        {domain, "true", "550199", 0},
        {domain, "true", "", 0},
        {other_domain, "true", "+15555550199", 0},
    };
    for (const row& c : cases) {
        set_domain(c.in, "seven_digits", c.seven_digits);
        EXPECT_EQ(find_cell_phone_owner(c.in, str(c.number)), c.owner) << c.in << " " << c.number;
    }
}

// A user's own entries come before the domain's, and within each the office
// number, then the mobile, then the fax; another user's entries and other
// domains' entries never match.
TEST_F(cell_phones, address_book_entries_of_the_user_before_the_domain) {
    int32_t other_user = account(domain, "42", "extensions");
    int32_t domain_number = entry(domain, 0, "number", "+15550100", "white");
    int32_t user_fax = entry(domain, ext, "fax", "+15550100", "black");
    int32_t user_mobile = entry(domain, ext, "mobile", "+15550100", "black");
    entry(domain, other_user, "number", "+15550200", "black");
    entry(other_domain, 0, "number", "+15550300", "black");
    int32_t domain_mobile = entry(domain, 0, "mobile", "+15550400", "white");

    EXPECT_EQ(find_address_book_entry(domain, ext, str("+15550100")), user_mobile) << "mobile before fax";
    EXPECT_EQ(find_address_book_entry(domain, 0, str("+15550100")), domain_number);
    EXPECT_EQ(find_address_book_entry(domain, ext, str("+15550200")), 0) << "another user's entry";
    EXPECT_EQ(find_address_book_entry(domain, ext, str("+15550300")), 0) << "another domain's entry";
    EXPECT_EQ(find_address_book_entry(domain, ext, str("+15550400")), domain_mobile);
    EXPECT_EQ(std::string(address_book_type_for_caller(ext, str("+15550100")).view()), "black");
    EXPECT_EQ(std::string(address_book_type_for_caller(other_user, str("+15550100")).view()), "white");
    EXPECT_EQ(std::string(address_book_type_for_caller(ext, str("+15559999")).view()), "");
    memory_table(table_id::adrbook).delete_row(user_mobile);
    EXPECT_EQ(find_address_book_entry(domain, ext, str("+15550100")), user_fax);
}

}  // namespace
