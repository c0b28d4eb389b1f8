// MIME multipart writers and the multipart split.
#include "core/mime.h"

#include <gtest/gtest.h>

#include <string>

#include "str_test_util.h"

namespace {

// Checks generated boundaries, the exact bytes the part writers append to a string, and how
// split_multipart cuts such a body apart again. The writers share one output string, so the order
// of calls is the order of the bytes: start, header lines, body, end. The split test first uses
// fixed bodies, then feeds it the writers' own output, and last tries the limit on parts.
TEST(mime, boundary_form) {
    str a = mime_boundary(), b = mime_boundary();
    // The prefix "b-" plus 26 random-looking digits or lower-case letters.
    ASSERT_EQ(a.length(), 28);
    EXPECT_TRUE(a.view().starts_with("b-"));
    for (char c : a.view().substr(2)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'));
    EXPECT_NE(a, b);
}

TEST(mime, writers) {
    str out;
    mime_part_start(out, str("B"));
    mime_header_line(out, str("Content-ID"), str("<1>"));
    // With true, a dot at the start of a line is doubled and a lone CR or LF becomes CR LF; with
    // false the text keeps its bytes, as ".a\nb" shows.
    mime_part_body(out, str("text/plain"), str(".a\r\nb\rc\nd"), true);
    mime_part_body(out, str("text/plain"), str(".a\nb"), false);
    mime_part_end(out, str("B"));
    EXPECT_EQ(out,
              "--B\r\nContent-ID: <1>\r\nContent-Type: text/plain\r\n\r\n..a\r\nb\r\nc\r\nd\r\n\r\n"
              "Content-Type: text/plain\r\n\r\n.a\nb\r\n--B--\r\n");
}

TEST(mime, split) {
    struct split_case {
        const char* body;
        std::vector<std::string> parts;
    };
    // Text counts as a part only if a delimiter follows it, so "pre" is returned while "epilogue"
    // and "unclosed" are not.
    const split_case cases[] = {
        // The CR LF before a delimiter is the delimiter's (RFC 2046, 5.1.1).
        {"pre--B\r\none\r\n--B\r\ntwo\r\n--B--\r\nepilogue", {"pre", "one", "two"}},
        {"pre\r\n--B\r\none\r\n\r\n--B--", {"pre", "one\r\n"}},
        {"\r\n--B\r\none\r\n--B--", {"one"}},
        {"--B\r\n\r\n--B\r\n--B--", {""}},
        {"--B\r\none\r\n--B\r\nunclosed", {"one"}},
        {"--Bx--B--", {"x"}},
        {"no delimiter", {}},
        {"", {}},
    };
    for (const split_case& c : cases) {
        std::vector<str> parts = split_multipart(str(c.body), str("B"), 10);
        std::vector<std::string> got;
        for (const str& p : parts) got.push_back(to_std(p));
        EXPECT_EQ(got, c.parts) << c.body;
    }
    // What the writer makes without dot-stuffing splits back into the same
    // part, header block and text.
    for (const char* text : {"a", "a\r\n", ".b\r\n\r\n", "", "x\r\n--C"}) {
        str body;
        mime_part_start(body, str("B"));
        mime_part_body(body, str("text/plain"), str(text), false);
        mime_part_end(body, str("B"));
        std::vector<str> parts = split_multipart(body, str("B"), 10);
        // Stops here on a wrong count, since parts[0] below needs an element.
        ASSERT_EQ(parts.size(), 1u) << text;
        EXPECT_EQ(to_std(parts[0]), std::string("Content-Type: text/plain\r\n\r\n") + text) << text;
    }
    str many;
    for (int i = 0; i < 100; ++i) many += "--B\r\nx\r\n";
    // The 100 delimiters enclose 99 parts, but the limit of 5 cuts the result short.
    EXPECT_EQ(split_multipart(many, str("B"), 5).size(), 5u);
}

}  // namespace
