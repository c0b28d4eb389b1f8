// Numbers, digits, phone numbers, keys, times and dates as prompt sequences.
#include "apps/spoken_numbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "calls/call_account_services.h"
#include "db/schema.h"
#include "system/registry.h"
#include "system/registry_store.h"

namespace {

std::string sn_text(const str& s) { return std::string(s.view()); }

// Digits and the characters * # + - . are accepted, even without any digit among them. A space, a
// letter or an empty string makes the whole string fail.
TEST(spoken_numbers, dial_strings) {
    EXPECT_FALSE(is_dial_string(str("")));
    EXPECT_FALSE(is_dial_string(str("12 34")));
    EXPECT_TRUE(is_dial_string(str("*#-.")));
    EXPECT_TRUE(is_dial_string(str("+4930123")));
    EXPECT_FALSE(is_dial_string(str("41a")));
}

// Characters without a prompt are skipped rather than failing the call, so 1a2 says 1 and 2, and
// abc says nothing. A language given by the caller selects its own folder, audio_de for de; an
// empty or omitted one keeps the $a prefix.
TEST(spoken_numbers, digits) {
    EXPECT_EQ(sn_text(say_digits(str("1a2"))), "$a/bi_1.wav $a/bi_2.wav");
    EXPECT_EQ(sn_text(say_digits(str("abc"))), "");
    EXPECT_EQ(sn_text(say_digits(str("*#+-."))),
              "$a/bi_star.wav $a/bi_pound.wav $a/bi_plus.wav $a/bi_minus.wav $a/bi_dot.wav");
    EXPECT_EQ(sn_text(say_digits(str("9*"), str("de"))), "audio_de/bi_9.wav audio_de/bi_star.wav");
    EXPECT_EQ(sn_text(say_digits(str("7"), str(""))), "$a/bi_7.wav");
}

// Numbers are split into thousands, hundreds and a rest below 100. 250 becomes 2, 100, 50, while
// 100 has no leading 1 but 1000 does. 2000 and 2024 start from a single 2000 prompt, whereas 2099
// is built as 2, 1000, 90, 9. German and Danish put the unit before the ten: 45 in de is 5, and,
// 40. From one million on the result is empty.
TEST(spoken_numbers, cardinal_numbers) {
    struct row {
        int32_t n;
        const char* language;
        const char* said;
    } cases[] = {
        {0, "en", "$a/bi_0.wav"},
        {21, "en", "$a/bi_21.wav"},
        {21, "de", "$a/bi_21.wav"},
        {23, "dk", "$a/bi_23.wav"},
        {-5, "en", "$a/bi_minus.wav $a/bi_5.wav"},
        {45, "en", "$a/bi_40.wav $a/bi_5.wav"},
        {45, "de", "$a/bi_5.wav $a/mb_and.wav $a/bi_40.wav"},
        {31, "dk", "$a/bi_1n.wav $a/mb_and.wav $a/bi_30.wav"},
        {40, "de", "$a/bi_40.wav"},
        {100, "en", "$a/bi_100.wav"},
        {105, "en", "$a/bi_100.wav $a/bi_5.wav"},
        {250, "en", "$a/bi_2.wav $a/bi_100.wav $a/bi_50.wav"},
        {1000, "en", "$a/bi_1.wav $a/bi_1000.wav"},
        {2000, "en", "$a/bi_2000.wav"},
        {2024, "en", "$a/bi_2000.wav $a/bi_20.wav $a/bi_4.wav"},
        {2099, "en", "$a/bi_2.wav $a/bi_1000.wav $a/bi_90.wav $a/bi_9.wav"},
        {999999, "en",
         "$a/bi_9.wav $a/bi_100.wav $a/bi_90.wav $a/bi_9.wav $a/bi_1000.wav $a/bi_9.wav $a/bi_100.wav $a/bi_90.wav "
         "$a/bi_9.wav"},
        {1000000, "en", ""},
        // The negation of the lowest number does not fit: its digits.
        {INT32_MIN, "en",
         "$a/bi_minus.wav $a/bi_2.wav $a/bi_1.wav $a/bi_4.wav $a/bi_7.wav $a/bi_4.wav $a/bi_8.wav $a/bi_3.wav "
         "$a/bi_6.wav $a/bi_4.wav $a/bi_8.wav"},
    };
    // The number and language are printed on failure because several rows share the same number.
    for (const row& c : cases) EXPECT_EQ(sn_text(say_number(c.n, str(c.language))), c.said) << c.n << c.language;
}

TEST(spoken_numbers, decimals) {
    EXPECT_EQ(sn_text(say_decimal(str("3.05"), str("en"))), "$a/bi_3.wav $a/bi_dot.wav $a/bi_5.wav");
    EXPECT_EQ(sn_text(say_decimal(str(".5"), str("en"))), "$a/bi_5.wav");
    // Without a dot the text is said as one cardinal number: 12 is a single prompt, not the digits
    // 1 and 2.
    EXPECT_EQ(sn_text(say_decimal(str("12"), str("en"))), "$a/bi_12.wav");
}

// Groups of the display form, cut into chunks with pauses.
TEST(spoken_numbers, phone_numbers_in_groups) {
    // No fixture prepares this test, so tables, registry and settings are set up here before the
    // call row is created.
    init_tables();
    reset_registry_for_test();
    init_settings();
    // Both number services hand the number back unchanged, so the cases below show the grouping
    // alone.
    call_number_services_to_install().to_global_number = [](int32_t, const str& n) { return n; };
    call_number_services_to_install().format_number_display = [](int32_t, const str& n) { return n; };
    db_table& cobjs = memory_table(table_id::cobjs);
    int32_t call = cobjs.new_row(false);
    // The language is not an argument of say_phone_number but is read from the call's row, so it
    // is written there before each call.
    auto said = [&](const char* lang, const char* number) {
        cobjs.set(call, str("lang"), str(lang), db_write::none);
        return sn_text(say_phone_number(call, 0, str(number)));
    };
    // An undivided number is cut into threes from the left, with a rest of four kept together: 7
    // digits give 3+4 and 10 give 3+3+4. Eight digits give 4+4 and five give 3+2.
    EXPECT_EQ(said("en", "1234567"),
              "$a/bi_1.wav $a/bi_2.wav $a/bi_3.wav space5 $a/bi_4.wav $a/bi_5.wav $a/bi_6.wav $a/bi_7.wav");
    EXPECT_EQ(said("en", "12345678"), "$a/bi_1.wav $a/bi_2.wav $a/bi_3.wav $a/bi_4.wav space5 "
                                      "$a/bi_5.wav $a/bi_6.wav $a/bi_7.wav $a/bi_8.wav");
    EXPECT_EQ(said("en", "12345"), "$a/bi_1.wav $a/bi_2.wav $a/bi_3.wav space5 $a/bi_4.wav $a/bi_5.wav");
    EXPECT_EQ(said("en", "1"), "$a/bi_1.wav");
    EXPECT_EQ(said("en", "1234567890"),
              "$a/bi_1.wav $a/bi_2.wav $a/bi_3.wav space5 $a/bi_4.wav $a/bi_5.wav $a/bi_6.wav space5 "
              "$a/bi_7.wav $a/bi_8.wav $a/bi_9.wav $a/bi_0.wav");
    // In French a two-digit group is said as a number, 42 as 40 and 2, but a group with a leading
    // zero stays digits, 0 and 7.
    EXPECT_EQ(said("fr", "42-07"), "$a/bi_40.wav $a/bi_2.wav space5 $a/bi_0.wav $a/bi_7.wav");
    // The same 42 in English is said digit by digit.
    EXPECT_EQ(said("en", "42"), "$a/bi_4.wav $a/bi_2.wav");
    // An empty group between two dashes is a group; brackets are silent.
    EXPECT_EQ(said("en", "1--2"), "$a/bi_1.wav space5 space5 $a/bi_2.wav");
    EXPECT_EQ(said("en", "(0)30"), "$a/bi_0.wav space5 $a/bi_3.wav $a/bi_0.wav");
    // The domain's display form is what is said.
    call_number_services_to_install().format_number_display = [](int32_t, const str& n) {
        // mid(3) drops the first three characters, so +4930 is displayed as +49-30 and the dash
        // sets the pause.
        return str("+49-") + n.mid(3);
    };
    EXPECT_EQ(said("en", "+4930"), "$a/bi_plus.wav $a/bi_4.wav $a/bi_9.wav space5 $a/bi_3.wav $a/bi_0.wav");
    // The services are global and outlive this test, so the fakes are taken out again.
    call_number_services_to_install().to_global_number = nullptr;
    call_number_services_to_install().format_number_display = nullptr;
}

// Key numbers outside 0 to 9 give an empty prompt. Star and pound can be reached only by name, and
// the language picks the folder as it does for say_digits.
TEST(spoken_numbers, key_prompts) {
    EXPECT_EQ(sn_text(press_key_prompt(0)), "$a/bi_press_0.wav");
    EXPECT_EQ(sn_text(press_key_prompt(9)), "$a/bi_press_9.wav");
    EXPECT_EQ(sn_text(press_key_prompt(10)), "");
    EXPECT_EQ(sn_text(press_key_prompt(-1)), "");
    EXPECT_EQ(sn_text(press_key_prompt_named(str("*"), str("de"))), "audio_de/bi_press_star.wav");
    EXPECT_EQ(sn_text(press_key_prompt_named(str("#"))), "$a/bi_press_pound.wav");
    EXPECT_EQ(sn_text(press_key_prompt_named(str("5"), str(""))), "$a/bi_press_5.wav");
}

// The English variants use the 12-hour clock: hour 0 is said as 12 am, hour 12 as 12 pm and 14 as
// 2 pm. Minutes below ten get a spoken 0, and a full hour gets oclock instead of minutes. German
// keeps 24 hours and says oclock between hour and minutes, without the 0. Seconds are not said.
TEST(spoken_numbers, times_of_day) {
    struct row {
        const char* time;
        const char* language;
        const char* said;
    } cases[] = {
        {"14:05", "en", "$a/bi_2.wav $a/bi_0.wav $a/bi_5.wav $a/bi_pm.wav"},
        {"00:00", "en", "$a/bi_12.wav $a/bi_oclock.wav $a/bi_am.wav"},
        {"00:05", "en", "$a/bi_12.wav $a/bi_0.wav $a/bi_5.wav $a/bi_am.wav"},
        {"12:00", "uk", "$a/bi_12.wav $a/bi_oclock.wav $a/bi_pm.wav"},
        {"11:45:59", "au", "$a/bi_11.wav $a/bi_40.wav $a/bi_5.wav $a/bi_am.wav"},
        {"14:05", "de", "$a/bi_14.wav $a/bi_oclock.wav $a/bi_5.wav"},
        {"09:00", "de", "$a/bi_9.wav $a/bi_oclock.wav"},
    };
    for (const row& c : cases) EXPECT_EQ(sn_text(say_time(str(c.time), str(c.language))), c.said) << c.time;
    // Only the time field of the stored date is spoken; the date before it and the number after it
    // are left out.
    EXPECT_EQ(sn_text(say_time_of_date(str("2026 03 05 08:30:00 5"), str("de"))),
              "$a/bi_8.wav $a/bi_oclock.wav $a/bi_30.wav");
}

TEST(spoken_numbers, dates_relative_to_now) {
    // The instants are written in epoch seconds and scaled to the milliseconds say_date_time
    // takes. The expected hours are UTC: 1772699400 is 5 March 2026, 08:30.
    const int64_t s = 1000;
    struct row {
        int64_t event, now;
        const char* said;
    } cases[] = {
        // 5 March 08:30, said on 9 March.
        {1772699400 * s, 1773057600 * s, "$a/bi_mar.wav $a/bi_5th.wav space10 $a/bi_8.wav $a/bi_30.wav $a/bi_am.wav"},
        // Earlier the same day.
        {1773040500 * s, 1773057600 * s, "$a/bi_today.wav $a/bi_7.wav $a/bi_15.wav $a/bi_am.wav"},
        // 28 February, said on 1 March: yesterday across the month end.
        {1772304300 * s, 1772359200 * s, "$a/bi_yesterday.wav $a/bi_6.wav $a/bi_40.wav $a/bi_5.wav $a/bi_pm.wav"},
        // 31 December, said on 1 January: with the year.
        {1767222000 * s, 1767258000 * s,
         "$a/bi_dec.wav $a/bi_31th.wav $a/bi_2000.wav $a/bi_20.wav $a/bi_5.wav space10 $a/bi_11.wav "
         "$a/bi_oclock.wav $a/bi_pm.wav"},
    };
    // Passing now as an argument makes the choice between today, yesterday and a full date
    // independent of the real clock. The pause space10 separates a full date from the time; today
    // and yesterday run straight on. The year 2025 is said as 2000, 20, 5.
    for (const row& c : cases) EXPECT_EQ(sn_text(say_date_time(c.event, c.now, str("en"), str(""))), c.said);
}

}  // namespace
