// The forms of typed values, judged by the cases the browser client's
// test runs too (tests/core/value_form_cases.json), so that the server
// refuses what the client refuses and nothing else.
#include "core/value_forms.h"

#include <gtest/gtest.h>

#include <string>

#include "../test_sources.h"
#include "core/json.h"

namespace {

// Picks the check that belongs to a case's form and returns its word, where an empty word means
// the value is accepted. The first test runs every case of the shared JSON table through this
// function, and the second reuses the table's telephone cases for DID numbers. The remaining tests
// call the checks directly, with caller keys and blank values written out in the code.
std::string problem(const json_value& c) {
    const str form = c.get_string(str("form"));
    const str text = c.get_string(str("text"));
    const bool many = c.get_bool(str("many"));
    // A case that names no limit is judged without one on that side, so an absent limit is not
    // mistaken for zero. Only the number and decimal forms use the limits.
    const int64_t low = c.has_number(str("min")) ? c.get_long(str("min")) : value_unbounded_low;
    const int64_t high = c.has_number(str("max")) ? c.get_long(str("max")) : value_unbounded_high;
    if (form == "number") return whole_number_problem(text, low, high);
    if (form == "decimal") return decimal_problem(text, low, high);
    if (form == "period") return period_problem(text);
    if (form == "dial") return dial_text_problem(text, many);
    if (form == "telephone") return telephone_number_problem(text);
    if (form == "host_port") return host_port_problem(text, many);
    if (form == "port") return port_problem(text, many);
    if (form == "ip_address") return ip_address_problem(text, many);
    if (form == "url") return url_problem(text, many);
    if (form == "host_name") return host_name_problem(text);
    if (form == "schedule") return schedule_problem(text);
    if (form == "levels") return levels_problem(text);
    if (form == "clock") return clock_problem(text);
    if (form == "event_agents") return event_agents_problem(text);
    if (form == "mac") return mac_problem(text, many);
    if (form == "date") return date_problem(text);
    if (form == "money") return money_problem(text);
    if (form == "dscp") return dscp_problem(text);
    if (form == "networks") return network_list_problem(text);
    if (form == "times") return day_times_problem(text);
    if (form == "email") return email_problem(text, many);
    return "unknown form";
}

TEST(value_forms, judge_the_shared_cases) {
    const std::string text = test_source_text("core/value_form_cases.json");
    json_value table;
    // Stops the test when the table cannot be parsed, since the steps after it need its contents.
    ASSERT_TRUE(json_value::parse_complete(str(text.data(), static_cast<int>(text.size())), table));
    const json_value::item_list& cases = table.get_array(str("cases")).items();
    // A missing or nearly empty list would otherwise pass, because the loop below would have
    // little or nothing to compare.
    ASSERT_GT(cases.size(), 50u);
    // A mismatch does not end the loop, so one run reports every failing case, each with its form,
    // text and reason.
    for (const json_value& c : cases)
        EXPECT_EQ(problem(c), std::string(c.get_string(str("word")).view()))
            << c.get_string(str("form")).view() << " \"" << c.get_string(str("text")).view()
            << "\": " << c.get_string(str("why")).view();
}

// A DID of a domain or a trunk, or one restored from a backup, is judged
// in the telephone form: every telephone case alike.
TEST(value_forms, a_did_takes_the_telephone_form) {
    const std::string text = test_source_text("core/value_form_cases.json");
    json_value table;
    ASSERT_TRUE(json_value::parse_complete(str(text.data(), static_cast<int>(text.size())), table));
    // Counts the cases that were really compared. If the form were renamed in the table, the loop
    // would skip everything, and the check for more than three would catch it.
    int judged = 0;
    for (const json_value& c : table.get_array(str("cases")).items()) {
        if (c.get_string(str("form")) != "telephone") continue;
        ++judged;
        // The word comes from the telephone case, so both checks must agree on the exact refusal
        // and not just on refusing.
        EXPECT_EQ(std::string(did_number_problem(c.get_string(str("text")))),
                  std::string(c.get_string(str("word")).view()))
            << c.get_string(str("text")).view();
    }
    EXPECT_GT(judged, 3);
    EXPECT_STREQ(did_number_problem(str("alice")), "not_telephone_number") << "an account name is no DID";
}

// A caller key's argument takes the form its action gives it: a text is
// free words, a web-address template a web address once its placeholders
// are filled in, and any other action's a number to dial.
TEST(value_forms, a_caller_key_is_judged_by_its_action) {
    // An empty word means accepted. Placeholders with a default, as in {to/none}, or with inner
    // blanks, as in { from }, are filled in before the address is judged. An unclosed {from or an
    // empty {} is refused. The empty action and redirect are judged alike, so abc! fails for both
    // but passes as a text.
    const struct {
        const char* action;
        const char* argument;
        const char* word;
    } cases[] = {
        {"text", "any words, even abc!", ""},
        {"http", "https://crm.example/hit?from={from}&to={to/none}", ""},
        {"http", "http://{name}.example:8080/{lang}", ""},
        {"http", "http://crm.example/{ from }", ""},
        {"http", "not a url", "not_url"},
        {"http", "https://crm.example/{from", "not_url"},
        {"http", "https://crm.example/{}", "not_url"},
        {"http", "crm.example/hit", "not_url"},
        {"", "201", ""},
        {"", "+1 (555) 010-7788", ""},
        {"", "abc!", "not_phone_number"},
        {"redirect", "abc!", "not_phone_number"},
        {"", "", ""},
        {"http", " ", ""},
    };
    // The words are compared by content, not by pointer. The rows share one check, so the message
    // names the action and argument that failed.
    for (const auto& c : cases)
        EXPECT_STREQ(key_argument_problem(str(c.action), str(c.argument)), c.word)
            << "\"" << c.action << "\" \"" << c.argument << "\"";
    EXPECT_STREQ(url_template_problem(str("https://crm.example/{from}")), "");
    // A placeholder may fill part of an address but cannot supply all of it.
    EXPECT_STREQ(url_template_problem(str("{from}")), "not_url");
}

// Every form lets the empty value (blanks only) pass: it means "not set".
TEST(value_forms, blanks_are_not_set) {
    // Holds a tab between two spaces, so a check that strips only spaces would fail here.
    const str blanks(" \t ");
    // The range 1 to 2 leaves out zero, so a blank that was read as 0 would be refused.
    EXPECT_STREQ(whole_number_problem(blanks, 1, 2), "");
    EXPECT_STREQ(period_problem(blanks), "");
    EXPECT_STREQ(dial_text_problem(blanks, true), "");
    EXPECT_STREQ(telephone_number_problem(blanks), "");
    EXPECT_STREQ(host_port_problem(blanks), "");
    EXPECT_STREQ(network_list_problem(blanks), "");
    EXPECT_STREQ(day_times_problem(blanks), "");
    EXPECT_STREQ(email_problem(blanks, false), "");
    // Blanks must pass as a single value and as a list, where they could otherwise count as one
    // empty item.
    for (bool many : {false, true}) {
        EXPECT_STREQ(port_problem(blanks, many), "");
        EXPECT_STREQ(ip_address_problem(blanks, many), "");
        EXPECT_STREQ(mac_problem(blanks, many), "");
        EXPECT_STREQ(host_port_problem(blanks, many), "");
    }
    EXPECT_STREQ(url_problem(blanks), "");
    EXPECT_STREQ(url_template_problem(blanks), "");
    EXPECT_STREQ(date_problem(blanks), "");
    EXPECT_STREQ(money_problem(blanks), "");
    EXPECT_STREQ(dscp_problem(blanks), "");
}

}  // namespace
