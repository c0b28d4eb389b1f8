// JSON and XML escaping and the hexadecimal encoding; the JSON escaping is
// also checked against Python's json module.
#include "core/escape.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "core/encoding.h"
#include "core/format.h"
#include "core/str.h"
#include "tests/core/str_test_util.h"

namespace {

TEST(json_escape, cases) {
    const struct {
        const char* name;
        str in;
        str out;
    } cases[] = {
        {"plain", str("abc 123"), str("abc 123")},
        {"empty", str(), str()},
        {"quote and backslash", bytes_of("a\"b\\"), bytes_of("a\\\"b\\\\")},
        {"named controls", bytes_of("\b\f\n\r\t"), bytes_of("\\b\\f\\n\\r\\t")},
        {"other controls", bytes_of("\0\x01\x1b\x1f"), bytes_of("\\u0000\\u0001\\u001b\\u001f")},
        {"byte 11 on the UTF-8 path", bytes_of("\x0b"), bytes_of("\\u000b")},
        {"byte 127 copied", bytes_of("\x7f"), bytes_of("\x7f")},
        {"slash copied", bytes_of("a/b"), bytes_of("a/b")},
        {"two-byte UTF-8", bytes_of("\xc3\xa9"), bytes_of("\xc3\xa9")},
        {"UTF-8 with escapes", bytes_of("\xc3\xa9\n\""), bytes_of("\xc3\xa9\\n\\\"")},
        {"three-byte UTF-8", bytes_of("\xe2\x82\xac"), bytes_of("\xe2\x82\xac")},
        {"four-byte UTF-8", bytes_of("\xf0\x9f\x98\x80"), bytes_of("\xf0\x9f\x98\x80")},
        {"largest code point", bytes_of("\xf4\x8f\xbf\xbf"), bytes_of("\xf4\x8f\xbf\xbf")},
        {"E0 A0", bytes_of("\xe0\xa0\x80"), bytes_of("\xe0\xa0\x80")},
        {"ED 9F", bytes_of("\xed\x9f\xbf"), bytes_of("\xed\x9f\xbf")},
        // At the first byte that starts no well-formed sequence the whole
        // text is escaped byte by byte.
        {"truncated E9", bytes_of("a\n\xe9"), bytes_of("a\\n\\u00e9")},
        {"fallback byte 11 and 127", bytes_of("\x0b\x7f\xff"), bytes_of("\\u000b\\u007f\\u00ff")},
        {"fallback keeps earlier UTF-8 bytewise", bytes_of("\xc3\xa9\xc3"), bytes_of("\\u00c3\\u00a9\\u00c3")},
        {"fallback named escapes", bytes_of("\"\\\b\f\n\r\t\x80"), bytes_of("\\\"\\\\\\b\\f\\n\\r\\t\\u0080")},
        {"overlong C0", bytes_of("\xc0\x80"), bytes_of("\\u00c0\\u0080")},
        {"overlong E0 80", bytes_of("\xe0\x80\x80"), bytes_of("\\u00e0\\u0080\\u0080")},
        {"surrogate ED A0", bytes_of("\xed\xa0\x80"), bytes_of("\\u00ed\\u00a0\\u0080")},
        {"above U+10FFFF", bytes_of("\xf4\x90\x80\x80"), bytes_of("\\u00f4\\u0090\\u0080\\u0080")},
        {"F5", bytes_of("\xf5\x80\x80\x80"), bytes_of("\\u00f5\\u0080\\u0080\\u0080")},
        {"lone continuation", bytes_of("\x80"), bytes_of("\\u0080")},
        {"sequence cut by the end", bytes_of("\xf0\x9f\x98"), bytes_of("\\u00f0\\u009f\\u0098")},
        {"zero byte inside a sequence", bytes_of("\xc3\0"), bytes_of("\\u00c3\\u0000")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_escape(c.in), c.out);
    }
}

TEST(xml_escape, cases) {
    EXPECT_EQ(xml_escape(str("'\"&<>")), "&apos;&quot;&amp;&lt;&gt;");
    EXPECT_EQ(xml_escape(str("a<b>c")), "a&lt;b&gt;c");
    EXPECT_EQ(xml_escape(str("plain")), "plain");
    EXPECT_EQ(xml_escape(str()), "");
    // Only the five characters above are replaced; a zero byte does not end the text, and UTF-8
    // bytes pass unchanged.
    EXPECT_EQ(xml_escape(bytes_of("\0&\xc3\xa9")), bytes_of("\0&amp;\xc3\xa9"));
}

TEST(xml_unescape, cases) {
    // An & that begins no known entity is copied and the scan goes on with the next character, so
    // &&lt; yields &<. &aquot; is accepted as a second spelling of the double quote.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"&apos;&quot;&amp;&lt;&gt;", "'\"&<>"},
        {"&amp;lt;", "&lt;"},  // no second pass
        {"&#65;", "&#65;"},    // numeric references stay
        {"&aquot;", "\""},
        {"a &AMP; b", "a &AMP; b"},  // case-sensitive
        {"&amp", "&amp"},            // the semicolon must lie inside the text
        {"&lt", "&lt"},
        {"&&lt;", "&<"},
        {"x & y", "x & y"},
        {"no entity", "no entity"},
        {"", ""},
        {"&quot&quot;", "&quot\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(xml_unescape(str(c.in)), c.out);
    }
    // Every text survives escaping and unescaping.
    str all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(xml_unescape(xml_escape(all)), all);
}

TEST(hex, encode_and_decode) {
    EXPECT_EQ(hex_encode(bytes_of("\0\xab"), true), "00AB");
    EXPECT_EQ(hex_encode(bytes_of("\0\xab"), false), "00ab");
    EXPECT_EQ(hex_encode(str(), true), "");
    EXPECT_EQ(hex_decode(str("00aB")), bytes_of("\0\xab"));
    // A bad digit in either half of a pair empties the whole result, even after good pairs: in "00
    // 1" the first pair is fine, but the space is taken as a digit and refused.
    EXPECT_EQ(hex_decode(str("0g")), "");
    EXPECT_EQ(hex_decode(str("g0")), "");
    EXPECT_EQ(hex_decode(str("abc")), bytes_of("\xab"));  // the unpaired digit is ignored
    EXPECT_EQ(hex_decode(str("a")), "");
    EXPECT_EQ(hex_decode(str("00 1")), "");
    EXPECT_EQ(hex_decode(str("FFff")), bytes_of("\xff\xff"));
    str all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(hex_decode(hex_encode(all, true)), all);
    EXPECT_EQ(hex_decode(hex_encode(all, false)), all);
}

// Random byte strings formatted with %j must load in Python's json module.
// A valid UTF-8 input must come back unchanged; any other input is escaped
// byte by byte and so decodes to one code point per byte (its Latin-1
// reading).
TEST(json_escape, python_json_loads_every_output) {
    // The standard fixes the output of mt19937, so this seed gives the same inputs on each run
    // with the same library code.
    std::mt19937 rng(20240611);
    auto byte = [&](int lo, int hi) { return static_cast<char>(lo + static_cast<int>(rng() % (hi - lo + 1))); };
    // Appends one code point as well-formed UTF-8. The first draw picks the range, so encodings of
    // one to four bytes are about equally likely.
    auto code_point = [&](std::string& s) {
        uint32_t cp;
        switch (rng() % 4) {
            case 0:
                cp = 0x80 + rng() % 0x780;
                break;
            case 1:
                cp = 0x800 + rng() % 0xf800;
                break;
            case 2:
                cp = 0x10000 + rng() % 0x100000;
                break;
            default:
                cp = rng() % 0x80;
                break;
        }
        // Surrogates have no valid UTF-8 form; left in, they would send input that is meant to be
        // valid down the bytewise path.
        if (cp >= 0xd800 && cp <= 0xdfff) cp = 0xfffd;
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // Shifts bind tighter than |, so for U+00E9 this is 0xc0 | 3, giving C3, and the next
            // line gives 0x80 | 0x29, which is A9.
            s += static_cast<char>(0xc0 | cp >> 6);
            s += static_cast<char>(0x80 | (cp & 63));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xe0 | cp >> 12);
            s += static_cast<char>(0x80 | (cp >> 6 & 63));
            s += static_cast<char>(0x80 | (cp & 63));
        } else {
            s += static_cast<char>(0xf0 | cp >> 18);
            s += static_cast<char>(0x80 | (cp >> 12 & 63));
            s += static_cast<char>(0x80 | (cp >> 6 & 63));
            s += static_cast<char>(0x80 | (cp & 63));
        }
    };
    std::ofstream out("cases.txt", std::ios::binary);
    const int count = 3000;
    for (int i = 0; i < count; ++i) {
        std::string input;
        int length = static_cast<int>(rng() % 24);
        // The four kinds take turns, 750 inputs each; length counts bytes or code points depending
        // on the kind, and 0 gives the empty text.
        int kind = i % 4;
        for (int k = 0; k < length; ++k) {
            if (kind == 0) {
                input += byte(0, 255);  // anything
            } else if (kind == 1) {
                code_point(input);  // valid UTF-8
            } else if (kind == 2) {
                input += byte(0, 127);  // ASCII with controls
            } else if (rng() % 8 == 0) {
                input += byte(0x80, 0xff);  // mostly valid text with stray bytes
            } else {
                code_point(input);
            }
        }
        // Goes through the %j format instead of calling json_escape. The script loads the result
        // as it stands, so %j has to write the enclosing quotes too.
        str json("%j", format_arg_str(to_str(input)));
        // Tab and line feed can separate the fields because neither occurs inside them:
        // hexadecimal has none, and the JSON text writes them as \t and \n.
        out << to_std(hex_encode(to_str(input), false)) << '\t' << to_std(json) << '\n';
    }
    // Closing flushes the buffer; the child process could otherwise read a cut file.
    out.close();
    std::ofstream script("check.py");
    // The script exits with 0 even when cases differ and prints the count, so a zero status shows
    // only that it ran to its end.
    script << R"(import json, sys
bad = 0
n = 0
for line in open('cases.txt', 'rb'):
    n += 1
    raw_hex, text = line.rstrip(b'\n').split(b'\t', 1)
    raw = bytes.fromhex(raw_hex.decode())
    try:
        value = json.loads(text.decode('utf-8'))
    except Exception as e:
        print('does not load:', raw_hex.decode(), repr(text), e)
        bad += 1
        continue
    try:
        expected = raw.decode('utf-8')
    except UnicodeDecodeError:
        expected = raw.decode('latin-1')
    if value != expected:
        print('differs:', raw_hex.decode(), repr(text), repr(value))
        bad += 1
print('checked', n, 'bad', bad)
)";
    script.close();
    // Error output goes to the same file, so the assertions can print a traceback; a timeout or a
    // missing python3 gives a nonzero status.
    int rc = system("timeout 60 python3 check.py > result.txt 2>&1");
    std::ifstream in("result.txt");
    std::stringstream result;
    result << in.rdbuf();
    ASSERT_EQ(rc, 0) << result.str();
    // The number of lines is matched as well as the zero, so a short or empty cases.txt cannot
    // pass.
    EXPECT_NE(result.str().find("checked " + std::to_string(count) + " bad 0"), std::string::npos) << result.str();
}

}  // namespace
