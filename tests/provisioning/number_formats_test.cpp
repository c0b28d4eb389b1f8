// Dialled and global forms of telephone numbers, country by country, with
// the domain's and the trunk's codes from their rows.
#include "provisioning/number_formats.h"

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "db/schema.h"
#include "tests/test_util.h"

namespace {

struct conversion_case {
    const char* country;
    const char* area;
    const char* dialled;  // the dialled form, converted to global
    const char* global;   // its global form
};

// Dialled to global, by country and area code as they reach the `_cc` form
// (the domain and trunk forms strip the area code's trunk prefix first).
const conversion_case to_global_cases[] = {
    // North America: ten digits, eleven with 1, seven with the area code.
    {"1", "978", "9785551234", "+19785551234"},
    {"1", "978", "5551234", "+19785551234"},
    {"1", "978", "12125551234", "+12125551234"},
    {"1", "978", "01149301234567", "+49301234567"},
    {"1", "978", "55512345", "55512345"},  // eight digits: logged, unchanged
    {"1", "978", "911", "911"},
    {"1", "97", "5551234", "5551234"},  // the area code must have three characters
    // The general rule.
    {"49", "30", "1234567", "+49301234567"},
    {"49", "30", "0891234567", "+49891234567"},
    {"49", "30", "0033123456789", "+33123456789"},
    {"44", "-", "2071234567", "+442071234567"},
    {"44", "", "2071234567", "2071234567"},  // no area: logged, unchanged
    {"44", "", "02071234567", "+442071234567"},
    {"45", "", "0045123456", "+45123456"},
    {"45", "-", "12345678", "+4512345678"},
    // Australia and Japan: their own international prefixes.
    {"61", "2", "98765432", "+61298765432"},
    {"61", "2", "0011441234567", "+441234567"},
    {"61", "2", "0298765432", "+61298765432"},
    {"61", "-", "98765432", "98765432"},
    {"81", "", "0312345678", "+81312345678"},
    {"81", "", "0104930123456", "+4930123456"},
    {"81", "3", "12345678", "+81312345678"},
    {"81", "", "12345678", "12345678"},
    // Switzerland: nine digits or more are the last nine.
    {"41", "", "0441234567", "+41441234567"},
    {"41", "", "441234567", "+41441234567"},
    {"41", "", "12345678", "12345678"},
    {"41", "", "00441234567", "+441234567"},
    // Spain and Italy never use an area code.
    {"34", "91", "912345678", "+34912345678"},
    {"34", "", "0049301234", "+49301234"},
    {"39", "6", "0612345678", "+390612345678"},
    // Never converted: short numbers, star codes, letters, global numbers,
    // no country.
    {"49", "30", "*97", "*97"},
    {"49", "30", "12a456", "12a456"},
    {"49", "30", "+4930123", "+4930123"},
    {"49", "30", "12345", "12345"},
    {"", "30", "1234567", "1234567"},
    {"de", "30", "1234567", "1234567"},
};

TEST(number_formats, dialled_numbers_to_global_form) {
    for (const conversion_case& c : to_global_cases)
        EXPECT_EQ(text(to_global_number_cc(str(c.country), str(c.area), str(c.dialled))), c.global)
            << c.country << " " << c.area << " " << c.dialled;
}

TEST(number_formats, numbers_no_rule_converts_are_logged_at_level_seven) {
    log_capture log(log_category::general, 7);
    to_global_number_cc(str("1"), str("978"), str("55512345"));
    to_global_number_cc(str("44"), str(""), str("2071234567"));
    to_global_number_cc(str("61"), str(""), str("98765432"));  // no rule logs for 61
    EXPECT_EQ(log.text(),
              "Cannot convert number 55512345 into global format (country code 1)\n"
              "Cannot convert number 2071234567 into global format (country code 44)\n");
    log_capture quiet(log_category::general, 6);
    to_global_number_cc(str("1"), str("978"), str("55512345"));
    EXPECT_EQ(quiet.text(), "");
}

// Global to dialled, with the area code as stored (trunk prefix and all).
const conversion_case to_local_cases[] = {
    {"1", "978", "2125551234", "+12125551234"},
    {"1", "978", "0111212555", "+1212555"},  // not twelve characters
    {"1", "978", "01149301234567", "+49301234567"},
    {"49", "030", "1234567", "+49301234567"},
    {"49", "030", "0891234567", "+49891234567"},
    {"49", "030", "0033123456789", "+33123456789"},
    {"49", "", "0301234567", "+49301234567"},
    {"44", "-", "2071234567", "+442071234567"},
    {"61", "2", "0298765432", "+61298765432"},
    {"61", "2", "0011441234567", "+441234567"},
    {"81", "3", "0104930123456", "+4930123456"},
    {"81", "3", "0312345678", "+81312345678"},
    {"34", "", "912345678", "+34912345678"},
    {"34", "", "0049301234", "+49301234"},
    {"39", "06", "0612345678", "+390612345678"},
    {"39", "", "0049301234", "+49301234"},
    {"45", "", "12345678", "+4512345678"},
    {"45", "", "0049301234", "+49301234"},
    {"41", "044", "1234567", "+41441234567"},
    {"49", "030", "030123", "030123"},  // no "+": unchanged
    {"", "030", "+49301234567", "+49301234567"},
};

TEST(number_formats, global_numbers_to_dialling_form) {
    for (const conversion_case& c : to_local_cases)
        EXPECT_EQ(text(to_local_number_cc(str(c.country), str(c.area), str(c.global))), c.dialled)
            << c.country << " " << c.area << " " << c.global;
}

struct number_rows : testing::Test {
    int32_t domain = 0;
    void SetUp() override {
        init_tables();
        domain = row(table_id::domains, "49", "030");
    }
    static int32_t row(table_id id, const char* country, const char* area) {
        db_table& t = memory_table(id);
        int32_t r = t.new_row(false);
        t.set(r, str("country_code"), str(country), db_write::none);
        t.set(r, str("area_code"), str(area), db_write::none);
        return r;
    }
};

TEST_F(number_rows, the_domain_and_the_trunk_give_the_codes) {
    EXPECT_EQ(text(to_global_number(domain, str("1234567"))), "+49301234567");
    EXPECT_EQ(text(to_global_number(domain, str("4930123;user=phone"))), "+49304930123");
    EXPECT_EQ(text(to_global_number(domain, str("0891234567;user=phone"))), "+49891234567");
    EXPECT_EQ(text(to_global_number(domain, str("+4930123"))), "+4930123");
    EXPECT_EQ(text(to_global_number(domain + 100, str("1234567"))), "1234567");  // no such domain
    EXPECT_EQ(text(to_local_number(domain, str("+49301234567"))), "1234567");
    EXPECT_EQ(text(to_local_number(domain, str("+49891234567"))), "0891234567");
    EXPECT_EQ(text(to_local_number(domain, str("+4930"))), "+4930");  // five characters

    int32_t american = row(table_id::trunks, "1", "0978");
    int32_t deferring = row(table_id::trunks, "", "212");
    EXPECT_EQ(text(to_global_number_trunk(domain, american, str("5551234"))), "+19785551234");
    EXPECT_EQ(text(to_global_number_trunk(domain, american, str("12345"))), "12345");
    EXPECT_EQ(text(to_global_number_trunk(domain, deferring, str("1234567"))), "+49301234567");
    EXPECT_EQ(text(to_global_number_trunk(domain, 0, str("01149301234567"))), "+491149301234567");
    EXPECT_EQ(text(to_global_number_trunk(domain, american, str("01149301234567"))), "+49301234567");
}

TEST_F(number_rows, the_trunk_s_dialling_form_defers_to_the_domain_without_a_country) {
    int32_t american = row(table_id::trunks, "1", "0978");
    int32_t deferring = row(table_id::trunks, "", "212");
    int32_t missing = american + 100;
    struct trunk_case {
        int32_t trunk;
        const char* global;
        const char* dialled;
    } cases[] = {
        {american, "+12125551234", "2125551234"},
        {american, "+49301234567", "01149301234567"},
        {deferring, "+49301234567", "1234567"},  // the domain's area, not the trunk's
        {deferring, "+12125551234", "0012125551234"},
        {0, "+49891234567", "0891234567"},
        {missing, "+49891234567", "0891234567"},  // no row: empty country, the domain's
        {american, "+4930", "+4930"},             // five characters
        {american, "2125551234", "2125551234"},   // not global
    };
    for (const trunk_case& c : cases)
        EXPECT_EQ(text(to_local_number_trunk(domain, c.trunk, str(c.global))), c.dialled) << c.trunk << " " << c.global;
}

}  // namespace
