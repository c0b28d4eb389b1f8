// The regular-expression matcher and the dial-number patterns.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>

#include "core/number_pattern.h"
#include "core/regex.h"
#include "peer.h"

namespace {
std::string find(const char* text, const char* pattern, bool ignore_case = false) {
    return to_std(regex_apply_flag(str(text), str(pattern), ignore_case));
}
std::string apply(const char* text, const char* spec) { return to_std(regex_apply(str(text), str(spec))); }
}  // namespace

TEST(regex, rewrite_specifications) {
    EXPECT_EQ(apply("9123", "!^9(.*)$!\\1!"), "123");
    EXPECT_EQ(apply("9123", "!^9(.*)$!!"), "");  // the whole rule is the pattern
    EXPECT_EQ(apply("ABC", "/abc/x/i"), "x");
    EXPECT_EQ(apply("ABC", "/abc/x/"), "");
    EXPECT_EQ(apply("ABC", "/abc/x"), "");
    EXPECT_EQ(apply("0301234", "#^0(30)(.*)#+49\\1\\2#"), "+49301234");
    // An optional atom stops as soon as the rest matches, and that trial
    // match of the rest numbers its groups too.
    EXPECT_EQ(apply("0301", "!^0?(.*)!\\1/\\2!"), "0301/0301");
    EXPECT_EQ(apply("12", "!(1)(2)!\\2\\1\\\\\\n\\3!"), "21\\n");
    EXPECT_EQ(apply("12", "!(1)!a\\!"), "a");  // a final backslash adds nothing
    EXPECT_EQ(apply("", "!a*!x!"), "");
    EXPECT_EQ(apply("abc", ""), "");
}

// A replacement table fills a backslash and a letter; the digits stay the
// groups, a letter without an entry stands for itself, and an empty
// replacement gives the whole match instead of making the rule a pattern.
TEST(regex, rewrite_with_replacement_table) {
    const replacement_table table{{'r', str("sip.example")}, {'d', str("")}, {'x', str("7")}};
    struct table_case {
        const char* text;
        const char* rule;
        const char* expected;
    };
    const table_case cases[] = {
        {"912@a", "!^9(.*)@.*!sip:\\1@\\r;user=phone!i", "sip:12@sip.example;user=phone"},
        {"12", "!(.*)!\\x\\1\\d\\q\\+!", "712q+"},
        {"9123", "!^9(.*)$!!", "9123"},
        {"AbC", "!abc!\\r!i", "sip.example"},
        {"AbC", "!abc!\\r!", ""},
        {"12", "!(3)!x!", ""},
        {"12", "", ""},
    };
    for (const table_case& c : cases)
        EXPECT_EQ(to_std(regex_apply_with_table(str(c.text), str(c.rule), table)), c.expected) << c.rule;
}

TEST(regex, search_cases) {
    EXPECT_EQ(find("xxabcxx", "a.c", true), "abc");
    EXPECT_EQ(find("xabc", "^abc"), "");
    EXPECT_EQ(find("abcx", "abc$"), "");
    EXPECT_EQ(find("xabc", "abc$"), "abc");
    EXPECT_EQ(find("xabbbc", "ab*"), "abbb");
    EXPECT_EQ(find("xa", "ab*"), "a");
    EXPECT_EQ(apply("xabbbc", "!ab*!!"), "");  // "!ab*!!" is itself the pattern
    EXPECT_EQ(find("aaab", "a*b"), "aaab");
    EXPECT_EQ(find("aaa", "(a*)a"), "");
    EXPECT_EQ(find("xbc", "a|bc"), "bc");
    EXPECT_EQ(find("12ab34", "[^0-9]+"), "ab");
    EXPECT_EQ(find("B", "[a-c]", true), "B");
    EXPECT_EQ(find("B", "[a-c]"), "");
    EXPECT_EQ(find("abc", "^"), "");
    EXPECT_EQ(find("abc", "$"), "");
    EXPECT_EQ(find("bcd", "a*"), "");
    EXPECT_EQ(find("xxx", "x{2}"), "xx");
    EXPECT_EQ(find("xxx", "x{2,}"), "xxx");
    EXPECT_EQ(find("xxxxx", "x{2,3}"), "xxx");
    EXPECT_EQ(find("x{", "x{"), "x{");  // a '{' without '}' is a plain byte
    EXPECT_EQ(find("abc", "[abc"), "");
    EXPECT_EQ(find("abc", "(abc"), "");
    EXPECT_EQ(find("a]b", "[]]"), "]");
    EXPECT_EQ(find("a.b", "\\."), ".");
    EXPECT_EQ(find("a*b", "a\\*b"), "a*b");
    EXPECT_EQ(find("*+", "*+"), "*");       // a leading '*' is a plain byte, '+' its quantifier
    EXPECT_EQ(find("aa*", "a**"), "aa*");   // a '*' right after a quantifier is a plain byte
    EXPECT_EQ(find("A", "\\a", true), "");  // a backslash byte compares exactly
    EXPECT_EQ(find("x-y", "[a\\-]+"), "-");
    EXPECT_EQ(find("Yealink SIP-T46G 66.84.0.15", "SIP-T4[0-9]G", true), "SIP-T46G");
    EXPECT_EQ(find("abcabc", "(abc)+"), "abcabc");
}

TEST(regex, groups) {
    EXPECT_EQ(apply("John Smith", "/([A-Z][a-z]*) ([A-Z][a-z]*)/\\2, \\1/"), "Smith, John");
    EXPECT_EQ(apply("abcd", "/((a)(b))(c)/\\1-\\2-\\3-\\4/"), "ab-a-b-c");
    // Groups are numbered as they match: the failed (x) gives its number back.
    EXPECT_EQ(apply("ab", "/(x)|(ab)/[\\1][\\2]/"), "[ab][]");
    // A repetition inside a group stops where what follows the group
    // matches, as dial-plan rules on "number@domain" need.
    EXPECT_EQ(apply("912@pbx.example", "!^9(.*)@.*!\\1!"), "12");
    EXPECT_EQ(apply("912@pbx.example", "!^(9.*)@.*!\\1!"), "912");
    EXPECT_EQ(apply("0049301234", "!^00((49)?(.*))$!\\1!"), "49301234");
    EXPECT_EQ(apply("9@x", "!^9(.*)@!\\1!"), "");  // a group holds at least one byte
}

// Long peer-supplied texts and hostile patterns cost bounded work: they end
// (as no match where the bounds cut in) instead of running for ages.
TEST(regex, bounded_on_hostile_input) {
    std::string long_text(regex_max_text, 'a');
    EXPECT_EQ(regex_apply_flag(str(long_text.c_str()), str("a{3}"), false).length(), 3);
    long_text += "a";
    EXPECT_TRUE(regex_apply_flag(str(long_text.c_str()), str("a"), false).empty());
    std::string many(3000, 'a');
    EXPECT_TRUE(regex_apply_flag(str(many.c_str()), str("a*a*a*a*a*a*a*a*a*b"), false).empty());
    EXPECT_TRUE(regex_apply_flag(str(many.c_str()), str("(a|aa)*(a|aa)*(a|aa)*c"), false).empty());
    std::string user_agent(8192, 'x');
    EXPECT_TRUE(regex_apply_flag(str(user_agent.c_str()), str(".*Yealink.*"), true).empty());
    std::string deep(regex_max_pattern, '(');
    EXPECT_TRUE(regex_apply_flag(str("a"), str(deep.c_str()), false).empty());
    std::string nested;
    for (int i = 0; i < 200; ++i) nested += "(";
    nested += "a";
    for (int i = 0; i < 200; ++i) nested += ")";
    EXPECT_EQ(find("xa", nested.c_str()), "a");
}

TEST(number_pattern, cases) {
    struct row {
        const char* pattern;
        const char* text;
        bool match;
    } rows[] = {
        {"49*", "49", true},
        {"49*", "4930", true},
        {"49*", "49abc", true},
        {"49%", "4930", true},
        {"49%", "49*1#", true},
        {"49%", "49abc", false},
        {"1$$", "123", true},
        {"1$$", "1#*", true},
        {"1$$", "12", false},
        {"1$$", "1234", false},
        {"12?", "12a", true},
        {"12?", "12", false},
        {"[2-5]00", "300", true},
        {"[2-5]00", "600", false},
        {"[2-5]00", "30", false},
        {"[5-5]00", "500", false},
        {"[9-1]00", "500", false},
        {"\\*72", "*72", true},
        {"\\*72", "172", false},
        {"*72", "1272", true},
        {"*72", "72", true},
        {"", "", true},
        {"", "1", false},
        {"*", "", true},
        {"*", "anything", true},
        {"[]", "]", false},
        {"[12", "1", false},
        {"[5-]", "5", false},
        {"[15-1]", "1", true},
        {"[15-1]", "2", false},
        {"[a-c9]x", "9x", true},
        {"%#", "12#", true},
        {"%", "12a", false},
        {"$", "", false},
        {"\\", "\\", false},
        {"1\\[2", "1[2", true},
        {"*1*1*1*1*1*1*1*1*1*1*2", "11111111111111111111111111111111111111111111111111111111111111111111", false},
    };
    for (const row& r : rows)
        EXPECT_EQ(match_number_pattern(str(r.text), str(r.pattern)), r.match) << r.pattern << " on " << r.text;
}

// On the forms both share (no '%', '$', negated classes or ranges whose
// ends are not in order), the patterns agree with fnmatch(3).
TEST(number_pattern, agrees_with_fnmatch) {
    std::mt19937 rng(17);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    int matches = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string pattern;
        int elements = pick(6);
        for (int e = 0; e < elements; ++e) {
            switch (pick(7)) {
                case 0:
                    pattern += '*';
                    break;
                case 1:
                    pattern += '?';
                    break;
                case 2: {
                    int low = pick(9);
                    pattern += "[" + std::to_string(low) + "-" + std::to_string(low + 1 + pick(9 - low)) + "]";
                    break;
                }
                case 3: {
                    pattern += '[';
                    for (int k = 0, n = 1 + pick(3); k < n; ++k) pattern += static_cast<char>('0' + pick(10));
                    pattern += ']';
                    break;
                }
                case 4:
                    pattern += "\\" + std::to_string(pick(10));
                    break;
                default:
                    pattern += static_cast<char>('0' + pick(10));
                    break;
            }
        }
        std::string text;
        for (int k = 0, n = pick(7); k < n; ++k) text += static_cast<char>('0' + pick(10));
        bool expected = fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
        matches += expected;
        EXPECT_EQ(match_number_pattern(str(text.c_str()), str(pattern.c_str())), expected) << pattern << " on " << text;
    }
    EXPECT_GT(matches, 1000);
}
