// The condition language of templates and the text utilities of the
// template engine: comparison kinds, operator splitting, enumerations,
// placeholders, word splitting, escaping with secret ranges and file names.
#include "provisioning/template_conditions.h"

#include <gtest/gtest.h>

#include "device_world.h"
#include "provisioning/safe_file_name.h"
#include "provisioning/template_text.h"

namespace {

// Runs the condition evaluator over a table of expressions and then checks the string helpers that
// the template engine is built on. The conditions need the device world, because a bare word is
// looked up in the request parameters while a quoted one is taken literally. The helper tests work
// on plain strings and need no fixture.
struct template_condition : device_world {};

TEST_F(template_condition, comparisons_pick_their_kind_by_both_values) {
    parameters[str("ip")] = str("\xc0\xa8\x01\x09");
    parameters[str("model")] = str("T46S");
    // As a decimal number 1.10 would be below 1.9, so the case that expects it to be greater
    // proves a comparison part by part.
    parameters[str("fw")] = str("1.10");
    parameters[str("n")] = str(" -7");
    parameters[str("a")] = str("1");
    parameters[str("b")] = str("0");
    struct condition_case {
        const char* text;
        bool result;
    } cases[] = {
        // IPv4 addresses numerically: .9 is below .10, unlike as text.
        {"ip < \"192.168.1.10\"", true},
        {"\"192.168.1.9\" > \"192.168.1.10\"", false},
        {"\"0.0.0.0\" < \"0.0.0.1\"", true},  // 0.0.0.0 is no address: text
        {"\"10\" > \"9\"", true},
        {"n < \"-6\"", true},
        {"fw > \"1.9\"", true},
        {"\"1.10.0\" > fw", true},
        {"\"1.10.0\" == fw", false},
        {"\"1.10\" >= fw", true},
        {"\"1.2a\" > \"1.10\"", true},  // no version: text
        {"model == \"t46s\"", true},
        {"model != \"T46S\"", false},
        {"\"\" < \"a\"", true},
        {"missing == \"x\"", false},
        {"a == a == a", false},
        {"a == b", false},
        {"no operator", false},
        {"", false},
        {"a == \"1\" || b == \"1\" && missing == \"x\"", true},
        {"b == \"1\" || a == \"1\" && b == \"0\"", true},
        {"b == \"1\" || a == \"1\" && b == \"1\"", false},
        {"\"a||b\" == \"a\"", false},  // operators split inside quotes too
    };
    for (const condition_case& c : cases)
        EXPECT_EQ(evaluate_condition(domain, a40, parameters, str(c.text)), c.result) << c.text;
}

TEST(template_text, splitting_versions_and_enumerations) {
    auto joined = [](const std::vector<str>& parts) {
        std::string out;
        for (const str& p : parts) out += "[" + s(p) + "]";
        return out;
    };
    EXPECT_EQ(joined(split_at_operators(str(" a >= b "), {str(">="), str(">")})), "[a][>=][b]");
    // Only the operators passed in split the text, so a ">" stays in place when just ">=" is
    // listed.
    EXPECT_EQ(joined(split_at_operators(str("a>b>"), {str(">=")})), "[a>b>]");
    // An operator at the end still leaves an empty right-hand part, so the result has three
    // elements.
    EXPECT_EQ(joined(split_at_operators(str("a>"), {str(">")})), "[a][>][]");
    EXPECT_TRUE(is_version_number(str("1.2")));
    EXPECT_TRUE(is_version_number(str("10.4.3")));
    EXPECT_FALSE(is_version_number(str("1")));
    EXPECT_FALSE(is_version_number(str("1..2")));
    EXPECT_FALSE(is_version_number(str("1.2a")));
    EXPECT_TRUE(version_greater(str("1.10"), str("1.9")));
    EXPECT_TRUE(version_greater(str("1.10.0"), str("1.10")));
    EXPECT_FALSE(version_greater(str("1.10"), str("1.10")));
    struct choice_case {
        const char* value;
        const char* spec;
        const char* result;
    } choices[] = {{"", "udp:udp/tcp/tls", "udp"},
                   {"tcp", "udp:udp/tcp/tls", "tcp"},
                   {"TCP", "udp:udp/tcp/tls", "udp"},
                   {"x", "UDP", "x"},
                   {"", "UDP", "udp"}};
    // The part before the colon is the default for a value that is not among the choices. The
    // match is case-sensitive: "TCP" falls back to "udp". A spec without choices lets "x" through
    // and gives itself in lower case for an empty value.
    for (const choice_case& c : choices)
        EXPECT_EQ(s(choose_enumerated_value(str(c.value), str(c.spec))), c.result) << c.value << " " << c.spec;
    std::vector<str> words;
    // Quotes and backslashes stay in the words; they only keep a blank or a quote from ending one.
    split_quoted_words(str("  log 5  \"two words\" a\\ b \"x\\\"y\" end\\"), words);
    EXPECT_EQ(joined(words), "[log][5][\"two words\"][a\\ b][\"x\\\"y\"][end\\]");
    // An empty list counts as all true; {1, 2} does not, although neither element is zero.
    EXPECT_TRUE(all_flags_true({}));
    EXPECT_FALSE(all_flags_true({1, 2}));
    EXPECT_EQ(s(element_or_empty({str("a")}, 0)), "a");
    EXPECT_EQ(s(element_or_empty({str("a")}, 1)), "");
    EXPECT_EQ(s(element_or_empty({str("a")}, -1)), "");
}

TEST(template_text, placeholders_escaping_and_secret_ranges) {
    str before, name, after;
    // The first closing brace is paired with the nearest opening one before it, so the outer "{a"
    // stays plain text.
    ASSERT_TRUE(find_brace_placeholder(str("{a{b}c}"), before, name, after));
    EXPECT_EQ(s(before) + "|" + s(name) + "|" + s(after), "{a|b|c}");
    EXPECT_FALSE(find_brace_placeholder(str("}a{b"), before, name, after));
    std::map<str, str> values = {{str("domain"), str("pbx.test")}, {str("user"), str("41")}};
    EXPECT_EQ(s(expand_brace_placeholders(str("<sip:{ Domain }>;u={user};x={gone} {open"), values)),
              "<sip:pbx.test>;u=41;x= {open");
    EXPECT_EQ(s(escape_for_format(str("a<&>\"'b"), str("xml"))), "a&lt;&amp;&gt;&quot;&apos;b");
    EXPECT_EQ(s(escape_for_format(str("a\"\\\n"), str("json"))), "a\\\"\\\\\\n");
    EXPECT_EQ(s(escape_for_format(str("a<"), str("text"))), "a<");
    secret_ranges secrets;
    str output("pass=");
    // The range starts at the current length of the output, 5 after "pass=", and covers the
    // escaped text: "p&amp;w" has 7 bytes.
    output += escape_value_marked(str("p&w"), str("xml"), output, secrets);
    EXPECT_EQ(s(output), "pass=p&amp;w");
    EXPECT_EQ(secrets, (secret_ranges{{5, 7}}));
    escape_value_marked(str(), str("xml"), output, secrets);
    EXPECT_EQ(secrets.size(), 1u);
    // A colon at the end is accepted, one inside the name is not; blanks around a name are
    // tolerated, a name of blanks alone is not.
    struct name_case {
        const char* name;
        bool safe;
    } names[] = {{"phone.cfg", true}, {"dir/phone.cfg", true}, {"name:", true}, {" a.cfg ", true},
                 {".hidden", false},  {"/etc/passwd", false},  {"\\x", false},  {"a/../b", false},
                 {"c:x", false},      {"http://x", false},     {"", false},     {"  ", false}};
    for (const name_case& c : names) EXPECT_EQ(is_safe_file_name(str(c.name)), c.safe) << c.name;
}

}  // namespace
