// The texts of IVR nodes: control-list entries, parameter expansion (which
// must end whatever the variables hold), response-pattern splitting, and
// the SOAP answer.
#include "apps/ivr/ivrnode_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds literal strings to the text functions of IVR nodes and compares what comes back, with no
// call, table or clock set up. Tests that walk a table of cases name the input on a mismatch, so
// the failing row can be found. Results go through it_text first, which copies a str into a
// std::string that gtest can compare and print.
std::string it_text(const str& s) { return std::string(s.view()); }

// Scanning goes on behind the text just put in. In "{input}}{input}" the first name becomes 1, and
// the rest, "}{input}", has its "}" before any "{", so it is copied as it stands: 1}{input}.
TEST(ivrnode_texts, parameter_expansion) {
    const struct {
        const char* value;
        const char* input;
        const char* expanded;
    } cases[] = {
        {"{input}", "123", "123"},
        {"%7Binput%7D", "123", "123"},      // decoded, then expanded
        {"a+b{input}", "1", "a b1"},        // "+" is a blank
        {"x{ input }y", "1", "x1y"},        // the name is trimmed
        {"{nosuch}z", "1", "z"},            // an unknown name disappears
        {"a}b{input}", "1", "a}b{input}"},  // "}" before the first "{"
        {"{input", "1", "{input"},          // no "}"
        {"{input}{input}", "12", "1212"},
        {"{input}}{input}", "1", "1}{input}"},  // a "}" before the next "{" ends it
        {"{input}", "{input}", "{input}"},      // replaced text is not scanned again
        {"{input}{input}", "{in", "{in{in"},
        {"", "1", ""},
    };
    for (const auto& c : cases) {
        variable_map variables{{str("input"), str(c.input)}};
        EXPECT_EQ(it_text(ivrnode_expand_parameter(str(c.value), variables)), c.expanded) << c.value;
    }
}

// The first character after the blanks is the pattern's delimiter, so "/a b/c/i" is cut at slashes
// and keeps its trailing i.
TEST(ivrnode_texts, response_pattern_splitting) {
    const struct {
        const char* text;
        std::vector<std::string> patterns;
    } cases[] = {
        {"!^ok (.*)$!\\1! !busy!-!", {"!^ok (.*)$!\\1!", "!busy!-!"}},
        {"  \t/a b/c/i\t/d/e/ ", {"/a b/c/i", "/d/e/"}},
        {"!abc", {}},        // cut off inside the expression
        {"!a!b", {"!a!b"}},  // ends in its replacement
        {"!a!b! !cut", {"!a!b!"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const str& p : ivrnode_response_patterns(str(c.text))) got.push_back(it_text(p));
        EXPECT_EQ(got, c.patterns) << c.text;
    }
}

TEST(ivrnode_texts, action_entries) {
    EXPECT_TRUE(ivrnode_is_action(str("ACTION:GOTO?dest=5")));
    EXPECT_TRUE(ivrnode_is_action(str("::action:bye")));
    EXPECT_FALSE(ivrnode_is_action(str("http://example.com/ivr")));
    ivrnode_action a = parse_ivrnode_action(str("ACTION:GOTO?dest=5&=skipped&x=a=b&dest=6&&flag"));
    EXPECT_EQ(it_text(a.name), "goto");
    // Six pieces lie between the "&" signs; the nameless one and the empty one are dropped and the
    // second dest replaces the first, which leaves three. The count also shows that flag was kept,
    // since its value is empty.
    ASSERT_EQ(a.parameters.size(), 3u);
    EXPECT_EQ(it_text(a.parameters[str("dest")]), "6");
    EXPECT_EQ(it_text(a.parameters[str("x")]), "a=b");
    EXPECT_EQ(it_text(a.parameters[str("flag")]), "");
    EXPECT_EQ(it_text(parse_ivrnode_action(str("action:bye")).name), "bye");
}

// Tags match without regard to case or prefix, but only along Envelope, Body, IVROutput. Values
// gather over several IVROutput elements and the last one wins: destination 1, then 2, gives 2,
// and the second element adds its wav.
TEST(ivrnode_texts, ivr_output) {
    const struct {
        const char* body;
        const char* destination;
        const char* wav;
        const char* clear;
    } cases[] = {
        {"<env:Envelope><env:Body><sns:IVROutput><Destination>203</Destination></sns:IVROutput></env:Body>"
         "</env:Envelope>",
         "203", "", ""},
        {"<?xml version=\"1.0\"?><ENVELOPE><body><ivroutput><wavfile>$a/x.wav &amp; y</wavfile><Clear>false"
         "</Clear><Call-ID>c</Call-ID></ivroutput></body></ENVELOPE>",
         "", "$a/x.wav & y", "false"},
        {"<Envelope><Body><IVROutput><Destination>1</Destination><Destination>2</Destination></IVROutput>"
         "<IVROutput><WavFile>w</WavFile></IVROutput></Body></Envelope>",
         "2", "w", ""},
        {"<Body><IVROutput><Destination>1</Destination></IVROutput></Body>", "", "", ""},
        {"<Envelope><Other><IVROutput><Destination>1</Destination></IVROutput></Other></Envelope>", "", "", ""},
        {"not xml", "", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        // Unreadable text gives three empty fields, just like an answer that lacks them.
        ivr_output out = parse_ivr_output(str(c.body));
        EXPECT_EQ(it_text(out.destination), c.destination) << c.body;
        EXPECT_EQ(it_text(out.wav_file), c.wav) << c.body;
        EXPECT_EQ(it_text(out.clear), c.clear) << c.body;
    }
}

}  // namespace
