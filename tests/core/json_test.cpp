// JSON values: the lenient parser, the getters and the printer, against jq
// and Python's json module.
#include "core/json.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "core/encoding.h"
#include "core/format.h"
#include "core/log.h"
#include "tests/log_capture.h"
#include "peer.h"

namespace {
// Parses and prints in one go, so an expected text shows both what the lenient parser kept and how
// the printer writes it.
std::string printed(const char* text) { return to_std(json_value::print(json_value(str(text)))); }

// Parses with GENERAL logging at level 5 and returns what was logged.
std::string parse_logged(const char* text, std::string* print = nullptr) {
    std::string log;
    json_value v;
    {
        // The capture covers the parse alone. The value lives outside this scope because it is
        // printed afterwards, and messages from printing would not belong in the result.
        log_capture capture(log_category::general, 5);
        v = json_value{str(text)};
        log = capture.text();
    }
    if (print) *print = to_std(json_value::print(v));
    return log;
}

// Builds the text byte by byte, since a zero byte would end a C string literal early.
str bytes(std::initializer_list<int> list) {
    str s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}
}  // namespace

TEST(json, lenient_values) {
    EXPECT_EQ(printed(""), "null");
    EXPECT_EQ(printed("   "), "null");
    EXPECT_EQ(printed("abc"), "null");
    // Reading stops after the first whole value, and what follows it is dropped.
    EXPECT_EQ(printed("42 43"), "42");
    EXPECT_EQ(printed("[1,,2]"), "[1,null,2]");
    // A comma with no value before it stands for a null, but a comma before the closing bracket
    // adds nothing: one null here, not two.
    EXPECT_EQ(printed("[,]"), "[null]");
    EXPECT_EQ(printed("[1,]"), "[1]");
    EXPECT_EQ(printed("{'a':'b'}"), "{\"a\":\"b\"}");
    // The last of several members with the same name wins, and members are printed in the order of
    // their names.
    EXPECT_EQ(printed("{\"x\":1,\"x\":2}"), "{\"x\":2}");
    EXPECT_EQ(printed("{\"b\":1,\"a\":2}"), "{\"a\":2,\"b\":1}");
    EXPECT_EQ(printed("[]"), "[]");
    EXPECT_EQ(printed("{}"), "{}");
    EXPECT_EQ(printed("{\"a\":1,}"), "{\"a\":1}");
    // Numbers are printed as whole numbers cut towards zero, so -0.5 becomes 0 with no minus sign.
    EXPECT_EQ(printed("[-0.5]"), "[0]");
    EXPECT_EQ(printed("[2.9]"), "[2]");
    EXPECT_EQ(printed("[-.5, 1., 007]"), "[0,1,7]");
    EXPECT_EQ(printed("[1,2"), "[1,2]");
    // An unclosed array keeps the items read so far, but a member whose string value is never
    // closed is dropped altogether.
    EXPECT_EQ(printed("{\"a\":\"b"), "{}");
    EXPECT_EQ(printed("[truex]"), "[true]");
    EXPECT_EQ(printed("[true,false,null]"), "[true,false,null]");
    EXPECT_EQ(to_std(json_value::print(json_value())), "null");
}

TEST(json, string_escapes) {
    json_value v{str("[\"\\u00e9\",\"\\uD83D\\uDE00\",\"\\x41\\101\",\"a\\/b\\qc\",\"\\O\\v\",\"\\u12\"]")};
    const auto& items = v.items();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].string_ref(), bytes({0xC3, 0xA9}));
    // Each half of the surrogate pair is encoded on its own as three bytes, D83D as ED A0 BD and
    // DE00 as ED B8 80, not joined into one four-byte character.
    EXPECT_EQ(items[1].string_ref(), bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}));
    // Hexadecimal \x41 and octal \101 are both 65, the letter A.
    EXPECT_EQ(to_std(items[2].string_ref()), "AA");
    // An escape that is not known loses its backslash and keeps its letter, so \q gives q.
    EXPECT_EQ(to_std(items[3].string_ref()), "a/bqc");
    // \O gives a zero byte and \v gives 11.
    EXPECT_EQ(items[4].string_ref(), bytes({0, 11}));
    EXPECT_EQ(to_std(items[5].string_ref()), "u12");  // too short for \u: the backslash alone is dropped
    json_value quoted{str("'it\\'s'")};
    EXPECT_EQ(to_std(quoted.string_ref()), "it's");
}

TEST(json, getters) {
    json_value v{
        str("{'n':3.99,'s':'3','o':{'a':[1,2]},'b':true,'huge':99999999999999999999,"
            "'neg':-99999999999999999999}")};
    EXPECT_EQ(v.get_int(str("n")), 3);
    // A string is not converted to a number, even when it holds digits. As get_int answers 0 here
    // as well, has_number is what tells a real 0 from a value of another type.
    EXPECT_EQ(v.get_int(str("s")), 0);
    EXPECT_TRUE(v.has_number(str("n")));
    EXPECT_FALSE(v.has_number(str("s")));
    EXPECT_EQ(to_std(v.get_string(str("s"))), "3");
    EXPECT_TRUE(v.get_bool(str("b")));
    EXPECT_EQ(v.get_object(str("o")).get_array(str("a")).items().size(), 2u);
    // A missing member gives an empty value, not a failure, so lookups can be chained without a
    // test between them.
    EXPECT_TRUE(v.get_object(str("missing")).get_array(str("a")).items().empty());
    EXPECT_EQ(v.get_object(str("n")).type(), json_type::null);
    // Numbers beyond the target range are clamped, never undefined.
    EXPECT_EQ(v.get_int(str("huge")), INT32_MAX);
    EXPECT_EQ(v.get_long(str("huge")), INT64_MAX);
    EXPECT_EQ(v.get_int(str("neg")), INT32_MIN);
    EXPECT_EQ(v.get_long(str("neg")), INT64_MIN);
    json_value number{str("42")};
    EXPECT_EQ(number.get_object(str("x")).type(), json_type::null);
    json_value array{str("[1]")};
    EXPECT_TRUE(array.get_string(str("x")).empty());
    EXPECT_EQ(printed("[99999999999999999999,-99999999999999999999]"), "[9223372036854775807,-9223372036854775808]");
    // 400 nines are far above the largest double, about 1.8e308, and must still end at the largest
    // 64-bit number.
    std::string digits(400, '9');
    EXPECT_EQ(printed(digits.c_str()), "9223372036854775807");
}

// The three grammar errors, each logged with the offending token's text.
// Values copy deeply and move their payload; each accessor reads only the
// field of the value's own type; a value may take one of its own elements.
TEST(json, value_semantics) {
    json_value v{str("{\"a\":[1,\"x\",true],\"b\":{\"c\":null}}")};
    json_value copy = v;
    EXPECT_EQ(to_std(json_value::print(copy)), "{\"a\":[1,\"x\",true],\"b\":{\"c\":null}}");
    json_value moved = std::move(copy);
    // A value that was moved from is null afterwards and can be read, which the test relies on.
    EXPECT_EQ(copy.type(), json_type::null);
    EXPECT_EQ(json_value::print(moved), json_value::print(v));

    const json_value& a = v.get_array(str("a"));
    EXPECT_EQ(a.items()[0].number(), 1);
    EXPECT_EQ(a.items()[1].number(), 0);  // a string has no number
    EXPECT_EQ(to_std(a.items()[1].string_ref()), "x");
    EXPECT_TRUE(a.items()[2].boolean());
    // Asking an array for members or an object for items gives an empty list, so a caller may loop
    // over either without checking the type first.
    EXPECT_TRUE(a.members().empty());
    EXPECT_TRUE(v.items().empty());
    EXPECT_TRUE(a.items()[0].string_ref().empty());

    // Assigned one of its own elements, by copy and by move.
    json_value inner = v;
    // The source lies inside the value being assigned. Its content must be taken over before the
    // old content is released, or it would be read after it is gone.
    inner = inner.get_object(str("b"));
    EXPECT_EQ(to_std(json_value::print(inner)), "{\"c\":null}");
    json_value list{str("[[7,8],9]")};
    // items() hands out const values, so the cast is needed to move from an element. The list then
    // gives up the array that holds the source of the move.
    list = std::move(const_cast<json_value&>(list.items()[0]));
    EXPECT_EQ(to_std(json_value::print(list)), "[7,8]");

    json_value built;
    built.set_array().emplace_back().set_string(str("s"));
    // Changing the type drops the array and its string. The reference m points into the value
    // itself, so it may be used only until the value is given another type.
    json_value::member_list& m = built.set_object();
    m[str("n")].set_number(2.5);
    m[str("t")].set_boolean(true);
    EXPECT_EQ(to_std(json_value::print(built)), "{\"n\":2,\"t\":true}");
    built.set_null();
    EXPECT_EQ(to_std(json_value::print(built)), "null");
}

// Strings without escapes keep sharing the parsed text once the threads run
// (no private copy per value), and a value may take its own text by move.
TEST(json, strings_share_the_parsed_text) {
    // Restores the flag in its destructor, so it is put back even when a failed ASSERT leaves the
    // test early.
    struct lock_live_scope {
        bool was = locking_disabled;
        lock_live_scope() { locking_disabled = false; }
        ~lock_live_scope() { locking_disabled = was; }
    };
    str text("[\"short\",{\"k\":\"v\"},\"a\\\"b\"]");
    {
        lock_live_scope live;
        json_value v(text);
        std::string_view whole = text.view();
        // Tells whether a string's bytes lie inside the buffer of the parsed text, that is,
        // whether it shares them or has its own copy.
        auto in_text = [&](const str& s) {
            return s.view().data() >= whole.data() && s.view().data() + s.length() <= whole.data() + whole.size();
        };
        ASSERT_EQ(v.items().size(), 3u);
        EXPECT_TRUE(in_text(v.items()[0].string_ref()));
        EXPECT_TRUE(in_text(v.items()[1].members().begin()->second.string_ref()));
        EXPECT_EQ(to_std(v.items()[2].string_ref()), "a\"b");
        // Removing the backslash changes the bytes, so this string cannot point into the parsed
        // text and needs its own.
        EXPECT_FALSE(in_text(v.items()[2].string_ref()));
        EXPECT_EQ(to_std(json_value::print(v)), "[\"short\",{\"k\":\"v\"},\"a\\\"b\"]");
    }
    json_value own;
    own.set_string(str("abc"));
    // The source is the value's own text, so the old text must not be released before the new one
    // is taken.
    own.set_string(std::move(const_cast<str&>(own.string_ref())));
    EXPECT_EQ(to_std(own.string_ref()), "abc");
    json_value number;
    number.set_number(3);
    str moved("xyz");
    // Covers the move into a value that held a number before.
    number.set_string(std::move(moved));
    EXPECT_EQ(to_std(number.string_ref()), "xyz");
}

TEST(json, grammar_errors_are_logged) {
    std::string print;
    std::string log = parse_logged("[1 2]", &print);
    // The value read before the error is kept; reading the array ends at the unexpected token.
    EXPECT_EQ(print, "[1]");
    EXPECT_NE(log.find("JSON: Expect comma but got 2"), std::string::npos) << log;
    log = parse_logged("{a:1}", &print);
    EXPECT_EQ(print, "{}");
    EXPECT_NE(log.find("JSON: Expect name but got a"), std::string::npos) << log;
    log = parse_logged("{\"a\" 1}", &print);
    EXPECT_NE(log.find("JSON: Expect colon but got 1"), std::string::npos) << log;
    log = parse_logged("[1e5]", &print);
    // Exponents are not accepted: 1e5 is taken as one token that is no number, which leaves a null
    // and a complaint about the missing comma.
    EXPECT_EQ(print, "[null]");
    EXPECT_NE(log.find("JSON: Expect comma but got 1e5"), std::string::npos) << log;
    log = parse_logged("{\"a\":1 'x y'}", &print);
    // A string token is logged by its content, without the quotes.
    EXPECT_NE(log.find("JSON: Expect comma but got x y"), std::string::npos) << log;
    // Nothing is logged for well-formed input or when logging is off.
    EXPECT_EQ(parse_logged("{\"a\":[1,2]}"), "");
    {
        log_capture capture(log_category::general, 5);
        logging_active = false;
        // The same text logged a message at the start of this test, so the silence comes from
        // logging_active alone.
        json_value quiet{str("[1 2]")};
        EXPECT_EQ(capture.text(), "");
    }
}

TEST(json, nesting_and_count_limits) {
    // Without a bound on the nesting, a text like this could exhaust the stack of a recursive
    // parser.
    std::string deep(100000, '[');
    std::string print;
    std::string log = parse_logged(deep.c_str(), &print);
    EXPECT_NE(log.find("JSON: Nesting deeper than 256 levels"), std::string::npos);
    // 256 arrays are kept and the one that would be the 257th becomes null. The printer closes the
    // brackets that the text left open.
    EXPECT_EQ(print, std::string(256, '[') + "null" + std::string(256, ']'));
    std::string ok = std::string(256, '[') + std::string(256, ']');
    EXPECT_EQ(printed(ok.c_str()), ok);
    std::string objects;
    for (int i = 0; i < 5000; ++i) objects += "{\"a\":";
    // Each of the 256 kept levels opens with the five bytes {\"a\": and closes with one brace,
    // around a null of four bytes: 1280 + 4 + 256 = 1540.
    EXPECT_EQ(json_value::print(json_value(str(objects.c_str()))).length(), 256 * 5 + 4 + 256);
    // Each comma stands for one null, so this short-looking form passes the limit on values with
    // about one byte per value.
    std::string many = "[" + std::string(json_max_values + 10, ',') + "]";
    log = parse_logged(many.c_str(), &print);
    EXPECT_NE(log.find("JSON: More than 262144 values in one document"), std::string::npos);
}

namespace {
// A random JSON document within the range where this parser and printer
// agree with standard JSON tools: integers within +-2^53 (no -0, no
// fraction or exponent), strings without the DEL character and without
// surrogate code points.
struct document_maker {
    std::mt19937 rng;
    // Gives 0 to n - 1; n must be above zero.
    int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

    // Three of the seven entries are empty, so blanks turn up in a little over half of the places.
    // The number passed to pick must match the length of the list.
    std::string blank() {
        static const char* blanks[] = {"", "", "", " ", "\t", "\r\n", "\n  "};
        return blanks[pick(7)];
    }

    // Encodes one code point in one to four bytes, for example 0xE9 as C3 A9. It does not check
    // for surrogates; code_point keeps those out.
    static std::string utf8(unsigned cp) {
        std::string s;
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | cp >> 6);
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | cp >> 12);
            s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | cp >> 18);
            s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
        return s;
    }

    unsigned code_point() {
        for (;;) {
            unsigned cp;
            // Picks the encoded length first and then a code point of that length. A plain draw
            // over the whole range would give four-byte characters nearly every time.
            switch (pick(4)) {
                case 0:
                    cp = static_cast<unsigned>(pick(0x80));
                    break;
                case 1:
                    cp = 0x80 + static_cast<unsigned>(pick(0x780));
                    break;
                case 2:
                    cp = 0x800 + static_cast<unsigned>(pick(0xF800));
                    break;
                default:
                    cp = 0x10000 + static_cast<unsigned>(pick(0x100000));
                    break;
            }
            // Draws again for the DEL character and for surrogates, which the third range can
            // contain.
            if (cp != 0x7F && (cp < 0xD800 || cp > 0xDFFF)) return cp;
        }
    }

    std::string string_literal() {
        std::string s = "\"";
        int n = pick(12);
        for (int i = 0; i < n; ++i) {
            switch (pick(6)) {
                case 0: {
                    static const char* escapes[] = {"\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t"};
                    s += escapes[pick(8)];
                    break;
                }
                case 1: {
                    unsigned cp = code_point();
                    if (cp > 0xFFFF) cp &= 0xFFFF;
                    // The check of code_point has to be repeated because cutting to 16 bits can
                    // create a forbidden value: 0x1D83D becomes 0xD83D, a surrogate.
                    if (cp == 0x7F || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0x41;
                    // Room for the backslash, the u, four digits and the closing zero, seven bytes
                    // in all.
                    char buf[8];
                    snprintf(buf, sizeof buf, pick(2) ? "\\u%04x" : "\\u%04X", cp);
                    s += buf;
                    break;
                }
                case 2: {
                    unsigned cp = code_point();
                    // Standard JSON does not allow control characters, quotes or backslashes to
                    // stand unescaped in a string, and jq has to accept every document.
                    if (cp < 0x20 || cp == '"' || cp == '\\') cp = 'z';
                    s += utf8(cp);
                    break;
                }
                default: {
                    // Covers the printable ASCII characters from the blank to the tilde, 0x20 to
                    // 0x7E, so DEL cannot occur.
                    char c = static_cast<char>(' ' + pick(95));
                    s += c == '"' || c == '\\' ? 'q' : c;
                    break;
                }
            }
        }
        return s + "\"";
    }

    std::string number() {
        // Up to 2^53 a double holds every integer exactly. Beyond it rounding could make the two
        // programs differ over a number that both read correctly.
        int64_t limit = int64_t{1} << 53;
        int64_t v;
        switch (pick(3)) {
            case 0:
                v = pick(10);
                break;
            case 1:
                v = pick(2000000) - 1000000;
                break;
            default:
                // The remainder lies between 0 and 2 * limit, so subtracting the limit gives both
                // ends, -2^53 and 2^53, as possible values.
                v = static_cast<int64_t>((static_cast<uint64_t>(rng()) << 32 | rng()) % (2 * limit + 1)) - limit;
        }
        return std::to_string(v);
    }

    std::string value(int depth) {
        // Below depth 4 only the first five kinds, which hold no further values, can be picked.
        // This ends the recursion and keeps the nesting at five levels, far from the parser's
        // bound of 256.
        int kind = pick(depth > 4 ? 5 : 8);
        switch (kind) {
            case 0:
                return "null";
            case 1:
                return pick(2) ? "true" : "false";
            case 2:
            case 3:
                return number();
            case 4:
                return string_literal();
            case 5:
            case 6: {
                std::string s = "[" + blank();
                int n = pick(5);
                for (int i = 0; i < n; ++i) s += (i ? "," + blank() : "") + value(depth + 1) + blank();
                return s + "]";
            }
            default: {
                std::string s = "{" + blank();
                int n = pick(5);
                std::vector<std::string> names;
                for (int i = 0; i < n; ++i) {
                    // After the first member, about one name in four repeats an earlier one, which
                    // tests that the last value wins just as in jq.
                    std::string name = names.size() && pick(4) == 0
                                           ? names[static_cast<size_t>(pick(static_cast<int>(names.size())))]
                                           : string_literal();
                    names.push_back(name);
                    s += (i ? "," + blank() : "") + name + blank() + ":" + blank() + value(depth + 1) + blank();
                }
                return s + "}";
            }
        }
    }
};
}  // namespace

namespace {
// Each document, parsed and printed, equals jq's sorted compact output.
void expect_prints_as_jq(const std::vector<std::string>& docs) {
    std::string all;
    // All documents go into one file, so jq is started once. A document may contain line breaks of
    // its own, as jq reads a sequence of values and not lines.
    for (const std::string& d : docs) all += d + "\n";
    write_peer_file("docs.json", all);
    int status = 0;
    // With -c each result is one line, which lets line i be matched to document i; -S sorts the
    // names, as the printer does.
    std::string out = run_command("jq -cS . docs.json", &status);
    ASSERT_EQ(status, 0) << "jq must be installed and accept every document";
    std::istringstream in(out);
    std::string line;
    size_t i = 0;
    while (std::getline(in, line) && i < docs.size()) {
        EXPECT_EQ(to_std(json_value::print(json_value(str(docs[i].c_str())))), line) << docs[i].substr(0, 200);
        ++i;
    }
    // Catches output with fewer lines than documents, which the loop alone would pass over.
    EXPECT_EQ(i, docs.size());
}
}  // namespace

TEST(json, print_equals_jq) {
    document_maker m{std::mt19937(2024)};
    std::vector<std::string> docs;
    for (int i = 0; i < 600; ++i) docs.push_back(m.blank() + m.value(0) + m.blank());
    expect_prints_as_jq(docs);
}

// Only one whole value counts as complete: every document that jq accepts
// does, and none of its cuts inside a container, nor the cases below, in
// which the lenient reading still finds a value.
TEST(json, complete_documents_only) {
    document_maker m{std::mt19937(31)};
    json_value out;
    for (int i = 0; i < 300; ++i) {
        const std::string doc = m.blank() + m.value(0) + m.blank();
        EXPECT_TRUE(json_value::parse_complete(str(doc.c_str()), out)) << doc;
        const size_t open = doc.find_first_not_of(" \t\r\n");
        // Plain values are left out, because a cut number can be a whole number again: 12 from 123
        // is complete.
        if (doc[open] != '[' && doc[open] != '{') continue;
        // Every cut keeps the opening bracket and loses the closing one, so none of them can be a
        // whole document.
        for (size_t cut = open + 1; cut < doc.find_last_not_of(" \t\r\n"); ++cut)
            EXPECT_FALSE(json_value::parse_complete(str(doc.substr(0, cut).c_str()), out)) << doc.substr(0, cut);
    }
    for (const char* broken : {"", " ", "{not json", "{", "[1 2]", "{\"a\" 1}", "[1e5]", "{\"a\":1} x", "1 2", "\"open",
                               "{\"a\":\"open}", "not"})
        EXPECT_FALSE(json_value::parse_complete(str(broken), out)) << broken;
    ASSERT_TRUE(json_value::parse_complete(str(" {\"buttons\":[]} "), out));
    EXPECT_TRUE(out.has_array(str("buttons")));
    // Null is a proper document, so a caller must go by the returned flag; the type of the value
    // cannot tell it from a failure.
    EXPECT_TRUE(json_value::parse_complete(str("null"), out));
    // The brackets match, so it is the depth of 300 against the bound of 256 that makes this
    // incomplete.
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    EXPECT_FALSE(json_value::parse_complete(str(deep.c_str()), out)) << "past the nesting bound";
}

// Output beyond the printer's 8 KB gathering block: strings that end just
// before, on and after a block edge or are longer than a block, with a byte
// to escape at their start or end, and a long array of random values.
TEST(json, large_documents_print_as_jq) {
    std::vector<std::string> docs;
    for (size_t n : {8180u, 8185u, 8189u, 8190u, 8191u, 8192u, 8193u, 20000u})
        for (const char* edge : {"", "\\\"", "\\u00e9", "\\n", "\xc3\xa9"}) {
            std::string plain(n, 'x');
            // Eleven bytes come before the run of x, so 8180 of them end at byte 8191 and a
            // two-byte escape after them falls across the edge at 8192.
            docs.push_back("[\"abcdef\",\"" + plain + edge + "\"]");
            // Here the byte to escape comes first and the long run follows it, this time in a
            // member's name.
            docs.push_back("{\"" + std::string(edge) + plain + "\":true}");
        }
    document_maker m{std::mt19937(77)};
    std::string big = "[";
    for (int i = 0; i < 3000; ++i) big += (i ? "," : "") + m.value(0);
    docs.push_back(big + "]");
    expect_prints_as_jq(docs);
}

// %j of any bytes is a JSON string that Python loads: valid UTF-8 comes back
// unchanged, other bytes one character per byte.
TEST(json, format_j_loads_in_python) {
    std::mt19937 rng(99);
    std::vector<str> inputs;
    std::string lines;
    for (int i = 0; i < 400; ++i) {
        str s;
        int n = static_cast<int>(rng() % 40);
        // Even rounds build valid UTF-8 from ASCII and two-byte characters, odd rounds take any
        // bytes, so both ways of writing a string are reached.
        bool ascii_and_utf8 = i % 2 == 0;
        for (int k = 0; k < n; ++k) {
            if (ascii_and_utf8 && rng() % 4 == 0)
                s += str(document_maker::utf8(0xA0 + rng() % 0x700).c_str());
            else
                s += static_cast<char>(ascii_and_utf8 ? rng() % 128 : rng() % 256);
        }
        inputs.push_back(s);
        // One string per line works because a line break inside a string has to come out escaped;
        // a raw one would also split the line for the script.
        lines += to_std(str("%j", format_arg_str(s))) + "\n";
    }
    write_peer_file("strings.txt", lines);
    // The script prints two columns for each string: its UTF-8 bytes, and its characters as single
    // bytes, or a dash if one does not fit. The leading x keeps a column from being blank for an
    // empty string, which the reading by >> below would skip.
    write_peer_file(
        "check.py",
        "import json,sys\n"
        "for line in open('strings.txt','rb').read().split(b'\\n')[:-1]:\n"
        "    s = json.loads(line.decode('utf-8'))\n"
        "    try:\n"
        "        b = s.encode('utf-8')\n"
        "    except UnicodeEncodeError:\n"
        "        b = b''\n"
        "    print('x' + b.hex(), 'x' + (s.encode('latin-1').hex() if all(ord(c) < 256 for c in s) else '-'))\n");
    int status = 0;
    std::string out = run_command("python3 check.py", &status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream in(out);
    for (const str& s : inputs) {
        std::string as_utf8, as_bytes;
        ASSERT_TRUE(in >> as_utf8 >> as_bytes);
        std::string want = "x" + to_std(hex_encode(s, false));
        // The input decides which column counts. A lone byte E9 is not valid UTF-8 and loads as
        // the character U+00E9, so the single-byte column gives e9 back while the UTF-8 column has
        // c3a9.
        EXPECT_EQ(s.is_valid_utf8() ? as_utf8 : as_bytes, want);
    }
}
