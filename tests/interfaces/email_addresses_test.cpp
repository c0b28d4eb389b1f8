// The address forms of settings and account fields: what parses, into which
// display name and address, the written form, and the refusal of addresses
// that could carry a second SMTP command.
#include "interfaces/email/email_addresses.h"

#include <gtest/gtest.h>

#include "tests/interfaces/email_test_util.h"

namespace {

// One input with its expected outcome. Where parses is false and address is empty, the test checks
// the refusal alone and not the output strings.
struct address_case {
    const char* why;
    // A std::string and not a char pointer, so that the NUL case can give its length of 16 and
    // keep the bytes after the NUL.
    std::string text;
    bool parses;
    const char* display;
    const char* address;
};

// A refused text can still yield an address: without a usable at sign the text itself comes back,
// as with "ann.example.com". A closing bracket that was never opened stays part of the address and
// does parse. Control characters inside an address refuse it, while blanks and line ends around it
// are trimmed.
const address_case address_cases[] = {
    {"name, blank, bracketed", "Ann Smith <ann@example.com>", true, "Ann Smith", "ann@example.com"},
    {"quoted name with a comma", "\"Smith, Ann\" <ann@example.com>", true, "Smith, Ann", "ann@example.com"},
    {"square brackets", "Ann [ann@example.com]", true, "Ann", "ann@example.com"},
    {"angle brackets alone", "<ann@example.com>", true, "", "ann@example.com"},
    {"bare address", "ann@example.com", true, "", "ann@example.com"},
    {"blanks around", " \t ann@example.com \r\n", true, "", "ann@example.com"},
    {"escaped quote kept, backslash dropped", "\"Ann \\\"Q\\\" Smith\" <ann@example.com>", true, "Ann \"Q\" Smith",
     "ann@example.com"},
    {"quoted name and a bare address", "\"Ann\" ann@example.com", true, "Ann", "ann@example.com"},
    {"quoted name and square brackets", "\"Ann\" [ann@example.com]", true, "Ann", "ann@example.com"},
    {"blanks inside brackets", "Ann < ann@example.com >", true, "Ann", "ann@example.com"},
    {"no at sign", "ann.example.com", false, "", "ann.example.com"},
    {"nothing before the at sign", "@example.com", false, "", "@example.com"},
    {"nothing after the at sign", "ann@", false, "", "ann@"},
    {"empty", "", false, "", ""},
    {"a lone double quote", "\"", false, "", ""},
    {"unclosed quote", "\"Ann <ann@example.com>", false, "", ""},
    {"closing bracket without opening", "ann@example.com>", true, "", "ann@example.com>"},
    {"empty brackets", "Ann <>", false, "", ""},
    {"CR LF inside the address", "<ann@example.com\r\nRCPT TO:<x@evil.test>>", false, "", ""},
    {"NUL inside", std::string("ann@exa\0mple.com", 16), false, "", ""},
    {"DEL inside", "ann@exa\x7Fmple.com", false, "", ""},
    {"tab inside", "ann@ex\tample.com", false, "", ""},
    {"deep nesting is bounded", "<<<<<<<<<<<<<<<<<<<<ann@example.com>>>>>>>>>>>>>>>>>>>>", false, "", ""},
};

TEST(email_addresses, parse_forms) {
    for (const address_case& c : address_cases) {
        // Both outputs start with a value that no case expects, so a parser that leaves one unset
        // is caught; a bare address, for instance, must empty the display name.
        str display("stale"), address("stale");
        EXPECT_EQ(parse_email_address(to_str(c.text), display, address), c.parses) << c.why;
        if (!c.parses && std::string(c.address).empty()) continue;
        EXPECT_EQ(to_std(display), c.display) << c.why;
        EXPECT_EQ(to_std(address), c.address) << c.why;
    }
}

// The name stands directly before the bracket, without a blank. Quotes are dropped in parsing and
// not put back, even for a name with a comma.
TEST(email_addresses, written_form) {
    EXPECT_EQ(to_std(normalize_email_address(str("ann@example.com"))), "<ann@example.com>");
    EXPECT_EQ(to_std(normalize_email_address(str("Ann Smith <ann@example.com>"))), "Ann Smith<ann@example.com>");
    EXPECT_EQ(to_std(normalize_email_address(str("\"Smith, Ann\" [ann@example.com]"))), "Smith, Ann<ann@example.com>");
    // Text that does not parse gives an empty string, which callers can test for.
    EXPECT_EQ(to_std(normalize_email_address(str("nobody"))), "");
    EXPECT_EQ(to_std(normalize_email_address(str("a@b\r\nc"))), "");
    EXPECT_EQ(to_std(format_email_address(str(), str("a@b"))), "<a@b>");
}

// The at sign needs something before it: "@example.com" fails, but "@a@b" passes because its
// second at sign has text on both sides.
TEST(email_addresses, is_email_address) {
    const std::pair<const char*, bool> cases[] = {
        {"@example.com", false}, {"100", false}, {"a@b", true}, {"ann@example.com", true}, {"", false}, {"@a@b", true},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(is_email_address(str(text)), expected) << text;
}

}  // namespace
