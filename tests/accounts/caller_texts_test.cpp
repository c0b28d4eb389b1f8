// Caller texts, call times and durations as people read them.
#include "accounts/caller_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "account_fixture.h"
#include "calls/call_account_services.h"
#include "calls/call_state_services.h"

namespace {

// Turns addresses, timestamps and durations into display text and compares it with what is
// expected. The fixture installs number formatters that replace a leading 49 with 0, and saves
// both service sets so that TearDown can put them back, including the language fakes one test
// adds. The date and clock tests change the domain's country code and two settings to see which of
// them decides. The last two tests need no fixture, because their functions get all they use as
// arguments.
struct caller_texts : account_world {
    void SetUp() override {
        account_world::SetUp();
        call_number_services& n = call_number_services_to_install();
        saved_numbers = n;
        // Display form: a global number of country 49 in national form.
        n.format_number_display = [](int32_t, const str& number) {
            // "4930123" becomes "030123". A number such as "+4930123" begins with "+4" and stays
            // as it is.
            return number.left(2) == "49" ? str("0") + number.mid(2) : number;
        };
        n.to_local_number = [](int32_t, const str& number) {
            return number.left(2) == "49" ? str("0") + number.mid(2) : number;
        };
        // SetUp changes nothing in this set, but the parties test does, and TearDown needs the
        // earlier state.
        saved_state = call_state_services_to_install();
    }
    void TearDown() override {
        call_number_services_to_install() = saved_numbers;
        call_state_services_to_install() = saved_state;
        account_world::TearDown();
    }
    call_number_services saved_numbers;
    call_state_services saved_state;
};

// Copies the characters, so the result stays valid after a temporary str passed in is gone.
std::string s(const str& text) { return std::string(text.view()); }

TEST_F(caller_texts, parties_as_people_read_them) {
    // The host is shown only for a foreign address without user=phone. The label is added in
    // brackets to the phone number, but not to the number shown with its host.
    struct party_case {
        const char* address;
        const char* label;
        const char* expected;
    } cases[] = {
        {"\"030123\" <sip:4930123@pbx.example>", "", "030123"},  // display name equal to the number: once
        {"\"Anna\" <sip:4930123@pbx.example>", "", "Anna (030123)"},
        {"\"Anna\" <sip:4930123@far.example>", "", "Anna (030123@far.example)"},
        {"<sip:4930123@far.example;user=phone>", "40", "030123 (40)"},
        {"<sip:4930123@far.example>", "40", "030123@far.example"},
        {"<sip:41@pbx.example>", "", "41"},
    };
    for (const party_case& c : cases)
        EXPECT_EQ(s(describe_caller(str(c.address), domain, str(c.label))), c.expected) << c.address;
    // This address has no user part and no @ sign, which gives "Unknown". The address further down
    // has an @ with nothing before it and counts as anonymous.
    EXPECT_EQ(s(describe_caller(str("<sip:pbx.example>"), domain, str())), "Unknown");
    call_state_services& st = call_state_services_to_install();
    st.domain_language = [](int32_t) { return str("de"); };
    // The fake knows a single text and answers anything else with empty text, so "Anonym" appears
    // only if page, item and the domain's language all arrive as expected.
    st.translate_text = [](const str& page, const str& item, const str& language) {
        return page == "usr_core_files" && item == "anonymous" && language == "de" ? str("Anonym") : str();
    };
    EXPECT_EQ(s(describe_caller(str("\"\" <sip:@pbx.example>"), domain, str())), "Anonym");
    // With user=phone the foreign host is left out, as in describe_caller.
    EXPECT_EQ(s(recording_party_text(str("<sip:4930123@far.example;user=phone>"), domain)), "030123");
    // The host is compared with the domain's name without regard to case, so PBX.example still
    // counts as local.
    EXPECT_EQ(s(recording_party_text(str("<sip:41@PBX.example>"), domain)), "41");
    EXPECT_EQ(s(recording_party_text(str("<sip:bob@far.example>"), domain)), "bob@pbx.example");
    EXPECT_EQ(s(address_user(str("\"X\" <sip:77@h>"))), "77");
}

// 2024-03-14 14:05:09 GMT is 1710425109; the zone table is empty (GMT).
TEST_F(caller_texts, call_times_by_country_and_settings) {
    db_table& domains = memory_table(table_id::domains);
    // The country sets the defaults: 1 gives month first and a 12-hour clock, 44 day first with
    // slashes, 49 dots. The settings override them, so country 1 with "24" and "uk" prints
    // 14/03/2024 14:05:09. On the 12-hour clock both midnight and noon show hour 12 and differ
    // only in A and P. A fraction such as .250 is dropped.
    struct time_case {
        const char* country;
        const char* time_setting;
        const char* date_setting;
        const char* time;
        const char* with_year;
        const char* without_year;
    } cases[] = {
        {"1", "", "", "1710425109", "03/14/2024 2:05:09P", "03/14 2:05:09P"},
        {"44", "", "", "1710425109", "14/03/2024 14:05:09", "14/03 14:05:09"},
        {"49", "", "", "1710425109.250", "14.03.2024 14:05:09", "14.03 14:05:09"},
        {"1", "", "", "1710374400", "03/14/2024 12:00:00A", "03/14 12:00:00A"},  // midnight
        {"1", "", "", "1710417600", "03/14/2024 12:00:00P", "03/14 12:00:00P"},  // noon
        {"1", "24", "uk", "1710425109", "14/03/2024 14:05:09", "14/03 14:05:09"},
    };
    for (const time_case& c : cases) {
        domains.set(domain, str("country_code"), str(c.country), db_write::none);
        // Written even when empty, since a value left by an earlier case would override the
        // country's default.
        setting(setting_timeformat, c.time_setting);
        setting(setting_dateformat, c.date_setting);
        EXPECT_EQ(s(format_call_time(domain, str(c.time), str(), true, true)), c.with_year) << c.country << c.time;
        EXPECT_EQ(s(format_call_time(domain, str(c.time), str(), false, true)), c.without_year) << c.country << c.time;
    }
    domains.set(domain, str("country_code"), str("1"), db_write::none);
    // The last case left "24" and "uk" behind; both must go before the form of country 1 can show.
    setting(setting_timeformat, "");
    setting(setting_dateformat, "");
    // The last flag leaves out the seconds: 13:30:00 becomes 1:30P.
    EXPECT_EQ(s(format_call_time(domain, str("1710423000"), str(), true, false)), "03/14/2024 1:30P");
}

TEST_F(caller_texts, report_dates_and_clocks_by_country_and_settings) {
    db_table& domains = memory_table(table_id::domains);
    // The settings win over the country here as well: "12" and "us" give country 49 the American
    // forms. A time setting of "12h" is not read as "12" and yields the 24-hour clock even for
    // country 1, and the date setting "row" selects the form with dots.
    struct style_case {
        const char* country;
        const char* time_setting;
        const char* date_setting;
        const char* date;  // of 5 March 2024
        bool twelve_hour;
    } cases[] = {
        {"1", "", "", "03/05/2024", true},      {"44", "", "", "05/03/2024", false},
        {"61", "", "", "05/03/2024", false},    {"49", "", "", "05.03.2024", false},
        {"49", "12", "us", "03/05/2024", true}, {"1", "12h", "row", "05.03.2024", false},
        {"1", "24", "uk", "05/03/2024", false},
    };
    for (const style_case& c : cases) {
        domains.set(domain, str("country_code"), str(c.country), db_write::none);
        setting(setting_timeformat, c.time_setting);
        setting(setting_dateformat, c.date_setting);
        EXPECT_EQ(s(format_report_date(domain, str("20240305"))), c.date) << c.country << c.date_setting;
        EXPECT_EQ(report_time_style(domain) == "12", c.twelve_hour) << c.country << c.time_setting;
    }
}

TEST_F(caller_texts, parties_of_call_lists) {
    // A host equal to the domain's name is dropped whatever its case, and a name equal to the
    // number is printed once. Empty input leaves the bare "@" between an empty user and an empty
    // host.
    struct party_case {
        const char* address;
        const char* expected;
    } cases[] = {
        {"\"Ann\" <sip:40@pbx.example>", "Ann (40)"},
        {"<sip:40@PBX.example>", "40"},
        {"\"40\" <sip:40@pbx.example>", "40"},
        {"<sip:+4930123@carrier.example;user=phone>", "+4930123"},
        {"\"Bob\" <sip:41@other.example>", "Bob (41@other.example)"},
        {"", "@"},
    };
    for (const party_case& c : cases) EXPECT_EQ(s(describe_party(domain, str(c.address))), c.expected) << c.address;
}

TEST(report_clock, twelve_and_twenty_four_hours) {
    // On the 12-hour clock, hours 0 and 12 both print as 12, and 13 prints as 1. The 24-hour form
    // pads the hour with a blank, so 9:05 takes as many places as 14:30.
    struct clock_case {
        bool twelve_hour;
        int32_t hour, minute;
        const char* expected;
    } cases[] = {{true, 0, 5, "12:05A"},   {true, 11, 59, "11:59A"}, {true, 12, 0, "12:00P"},  {true, 13, 7, "1:07P"},
                 {true, 23, 59, "11:59P"}, {false, 9, 5, " 9:05"},   {false, 14, 30, "14:30"}, {false, 0, 0, " 0:00"}};
    for (const clock_case& c : cases)
        EXPECT_EQ(s(format_clock_time(c.twelve_hour, c.hour, c.minute)), c.expected) << c.hour << ":" << c.minute;
    // 5 March 2024 in GMT: the hour without padding.
    EXPECT_EQ(s(format_hour_minute(str(), 1709596800000 + 9 * 3600000 + 5 * 60000)), "9:05");
    EXPECT_EQ(s(format_hour_minute(str(), 1709596800000)), "0:00");
    // The extra 999 milliseconds must not round the minute up.
    EXPECT_EQ(s(format_hour_minute(str(), 1709596800000 + 23 * 3600000 + 59 * 60000 + 999)), "23:59");
}

TEST(caller_durations, hours_minutes_seconds) {
    // Below an hour, minutes and seconds are both padded to two places. From 3600 on, unpadded
    // hours come first and do not wrap into days: 90061 is 25 hours, 1 minute and 1 second. Empty
    // text stays empty, while "0" prints 00:00.
    struct duration_case {
        const char* seconds;
        const char* expected;
    } cases[] = {{"59", "00:59"}, {"61", "01:01"}, {"3600", "1:00:00"}, {"36000", "10:00:00"},
                 {"", ""},        {"0", "00:00"},  {"3599", "59:59"},   {"90061", "25:01:01"}};
    for (const duration_case& c : cases) EXPECT_EQ(s(format_duration(str(c.seconds))), c.expected) << c.seconds;
}

}  // namespace
