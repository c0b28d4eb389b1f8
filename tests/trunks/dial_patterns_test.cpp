// Simple dial-plan patterns (recognised, matched, with area-code groups),
// the request URIs and extensions made from replacements, and the loading
// of the area-code groups.
#include "trunks/dial_patterns.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../log_capture.h"
#include "../test_sources.h"
#include "core/log.h"
#include "tests/test_util.h"
#include "trunks/area_code_groups.h"

namespace {

// Keeps the two answers of simple_match apart: a pattern can be simple and still not match, which
// leaves `matched` empty with `simple` true.
struct match_result {
    bool simple = false;
    std::string matched;
};

// Hands both results back by value, so that each table row can be checked in one go; `matched`
// arrives as a str and is turned into a std::string for the comparisons.
match_result run(const char* pattern, const char* number) {
    match_result r;
    str matched;
    simple_match(0, str(pattern), str(number), r.simple, matched);
    r.matched = text(matched);
    return r;
}

// Each entry tests one loading rule: an upper-case name, an empty description, a line break and an
// entity inside the codes, and an element that is not an area. The bracket patterns below and the
// counts in the loading test depend on these exact codes.
const char* const area_file =
    "<?xml version=\"1.0\"?>\n<!-- groups -->\n"
    "<codes>\n"
    "  <area name=\"ABC\" description=\"Area one\">212 646</area>\n"
    "  <area name=\"nodesc\" description=\"\">999</area>\n"
    "  <area name=\"lb\" description=\"Line break\">31\n32 33 4&amp;5</area>\n"
    "  <other name=\"zzz\" description=\"not an area\">555</other>\n"
    "</codes>\n";

}  // namespace

// The groups outlive a single test, so they are cleared and loaded here before any bracket pattern
// is tried; without the load "[abc]" and "[lb]" would not count as simple.
TEST(dial_patterns, simple_patterns_match_by_one_walk) {
    reset_area_codes_for_test();
    load_area_codes(str(area_file));
    struct pattern_case {
        const char* pattern;
        const char* number;
        bool simple;
        const char* matched;  // "" for no match
    };
    // A pattern without "*" hands back the whole number, one with "*" only what the star covers:
    // "+1*" on +12125551234 gives 2125551234. A group stands for one of its codes, so
    // "1[abc]xxxxxxx" takes 1, then 212, then the seven digits 5551234.
    const pattern_case cases[] = {
        {"9*", "912", true, "12"},
        {"9*", "9", true, ""},  // "*" needs one more character
        {"1x23", "1923", true, "1923"},
        {"1x23", "192", true, ""},
        {"1x23", "19234", true, ""},
        {" X11 ", "911", true, "911"},
        {"+1*", "+12125551234", true, "2125551234"},
        {"+1*", "+1", true, ""},
        {"[2-9]xx", "234", true, "234"},
        {"[2-9]xx", "134", true, ""},
        {"[13]x", "15", true, "15"},
        {"[13]x", "35", true, "35"},
        {"[13]x", "25", true, ""},
        {"911|9*", "911", true, "11"},  // the remainder of the last "*" alternative
        {"9*|911", "911", true, "11"},
        {"911|", "911", true, "911"},
        {"", "911", true, ""},
        {" \t\r\n", "911", true, ""},
        {"1[abc]xxxxxxx", "12125551234", true, "12125551234"},
        {"1[ABC]xxxxxxx", "16465551234", true, "16465551234"},
        {"1[abc]xxxxxxx", "13125551234", true, ""},
        {"[lb]", "33", true, "33"},
        {"[lb]", "32", true, ""},  // "31\n32" is one entry
        {"1[nosuch]xxxxxxx", "12125551234", false, ""},
        {"[nodesc]", "999", false, ""},  // skipped: no description
        {"[zzz]", "555", false, ""},
        {"[12", "1", false, ""},
        {"1+2", "1+2", false, ""},
        {"9 11", "911", false, ""},
        {"*9", "19", false, ""},
        {"^9(.*)", "912", false, ""},
        {"[2-9-]x", "23", false, ""},
    };
    for (const pattern_case& c : cases) {
        match_result r = run(c.pattern, c.number);
        // Both checks are needed, since an empty `matched` is expected for a simple pattern that
        // fails as well as for a pattern that is not simple.
        EXPECT_EQ(r.simple, c.simple) << c.pattern << " " << c.number;
        EXPECT_EQ(r.matched, c.matched) << c.pattern << " " << c.number;
    }
}

// The two messages differ: "begin of" appears for the match through "9*", the plain form for the
// full match. The two blanks before X11 show that the pattern is logged with its leading blank,
// although matching ignores it.
TEST(dial_patterns, matches_are_logged_with_the_pattern_as_stored) {
    log_capture log(log_category::trunk, 9);
    run("911|9*", "911");
    run(" X11", "911");
    EXPECT_NE(log.text().find("Dialplan: Simple match begin of 911 to 911|9*"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Dialplan: Simple match 911 to  X11"), std::string::npos) << log.text();
}

// Follows a replacement in two stages: uri_template turns the short forms into a template with \1
// and \r, then simple_match_uri and simple_match_extension produce the finished text.
TEST(dial_patterns, replacements_become_uris_and_extensions) {
    struct template_case {
        const char* replacement;
        const char* expected;
    };
    // "*" turns into \1, the matched text, and an empty replacement counts as "*". A leading plus
    // is escaped as \+. Text outside these short forms, such as "+4a*" or anything with a
    // backslash, comes back unchanged.
    const template_case templates[] = {
        {"", "sip:\\1@\\r;user=phone"},        {"*", "sip:\\1@\\r;user=phone"},
        {"0*", "sip:0\\1@\\r;user=phone"},     {"911", "sip:911@\\r;user=phone"},
        {"+", "sip:\\+@\\r;user=phone"},       {"+49*", "sip:\\+49\\1@\\r;user=phone"},
        {"+4930", "sip:\\+4930@\\r;user=phone"}, {"9\\1", "9\\1"},
        {"+4a*", "+4a*"},                      {"sip:\\1@\\d", "sip:\\1@\\d"},
    };
    for (const template_case& c : templates) EXPECT_EQ(text(uri_template(str(c.replacement))), c.expected) << c.replacement;

    // The value for 'r' differs from the host "h" passed below on purpose: the short forms must
    // end in "h", so a result with reg.example would show that the wrong source was used.
    const replacement_table table{{'r', str("reg.example")}, {'d', str("pbx.example")}, {'x', str("77")}};
    struct uri_case {
        const char* replacement;
        const char* matched;
        const char* expected;
    };
    const uri_case uris[] = {
        {"1*", "2125551234", "sip:12125551234@h;user=phone"},
        {"911", "2125551234", "sip:911@h;user=phone"},
        {"", "12", "sip:12@h;user=phone"},
        {"*", "12", "sip:12@h;user=phone"},
        {"0*", "12", "sip:012@h;user=phone"},
        {"+49*", "301234", "sip:+49301234@h;user=phone"},
        {"+", "12", "sip:+@h;user=phone"},
        {"9\\1", "12", "912"},
        {"sip:\\x\\1@\\d", "12", "sip:7712@pbx.example"},
        {"*", "", ""},
    };
    for (const uri_case& c : uris)
        EXPECT_EQ(text(simple_match_uri(str(c.replacement), str(c.matched), str("h"), table)), c.expected)
            << c.replacement;

    const uri_case extensions[] = {
        {"*", "123", "123"},
        {"9*", "123", "9123"},
        {"100", "123", "100"},
        {"+*", "123", "+123"},
        {"1*2", "123", "1*2"},  // written out: through the expression, as written
        {"\\x\\1", "123", "77123"},
        {"*", "", ""},
    };
    // simple_match_extension takes the matched text first and the replacement second, the reverse
    // of simple_match_uri; both are str, so a swap would compile.
    for (const uri_case& c : extensions)
        EXPECT_EQ(text(simple_match_extension(str(c.matched), str(c.replacement), table)), c.expected)
            << c.replacement;
}

TEST(dial_patterns, area_groups_load_by_adding) {
    reset_area_codes_for_test();
    log_capture log(log_category::app, 1);
    load_area_codes(str(area_file));
    EXPECT_NE(log.text().find("Unrecognized area code nodesc"), std::string::npos) << log.text();
    EXPECT_TRUE(area_exists(str("abc")));
    EXPECT_FALSE(area_exists(str("ABC")));
    EXPECT_FALSE(area_exists(str("nodesc")));
    EXPECT_FALSE(area_exists(str("zzz")));
    // Codes are split at blanks but not at the line break, so the three entries are "31\n32", "33"
    // and "4&5".
    EXPECT_EQ(area_code_set(str("lb")).size(), 3u);
    EXPECT_TRUE(area_code_set(str("lb")).contains(str("31\n32")));
    EXPECT_TRUE(area_code_set(str("lb")).contains(str("4&5")));  // entities decoded
    EXPECT_TRUE(area_code_set(str("none")).empty());

    // A second load unites the codes and the later description wins; a
    // document of another root changes nothing.
    load_area_codes(str("<codes><area name=\"abc\" description=\"Area two\"> 718 </area></codes>"));
    load_area_codes(str("<areas><area name=\"new\" description=\"New\">1</area></areas>"));
    load_area_codes(str(""));
    // 212 and 646 from the first load plus 718 from the second; the blanks around 718 add no empty
    // code.
    EXPECT_EQ(area_code_set(str("abc")).size(), 3u);
    EXPECT_EQ(text(area_code_descriptions().at(str("abc"))), "Area two");
    EXPECT_FALSE(area_exists(str("new")));
    std::string names;
    for (const auto& [name, description] : area_code_descriptions()) names += text(name) + ",";
    EXPECT_EQ(names, "abc,lb,");
}

// The default file that the program carries: every group is named by as
// many letters as its codes have digits, so that patterns can use it.
TEST(dial_patterns, default_area_file_serves_patterns) {
    // Drops the groups of earlier tests, so that the loop below sees the file's groups alone.
    reset_area_codes_for_test();
    std::ifstream in(test_source_file("../data/web/areacodes.xml"));
    std::stringstream file;
    file << in.rdbuf();
    load_area_codes(str(file.str().c_str()));
    // Stops here when the file could not be read or gave no group; otherwise the loop would run
    // zero times and pass without checking anything.
    ASSERT_FALSE(area_code_descriptions().empty());
    for (const auto& [name, description] : area_code_descriptions()) {
        EXPECT_FALSE(area_code_set(name).empty()) << text(name);
        for (const str& code : area_code_set(name)) EXPECT_EQ(code.length(), name.length()) << text(name);
    }
    EXPECT_EQ(run("1[nyc]xxxxxxx", "12125551234").matched, "12125551234");
    EXPECT_EQ(run("1[tfn]xxxxxxx", "18005551234").matched, "18005551234");
    // 212 is not among the codes of "tfn", so the same number that "[nyc]" accepts is refused
    // here.
    EXPECT_EQ(run("1[tfn]xxxxxxx", "12125551234").matched, "");
}
