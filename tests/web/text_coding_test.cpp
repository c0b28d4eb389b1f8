// The text escapes of web pages and quoted strings, URL coding and the
// request parameter map, as tables of cases.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/form_text.h"
#include "core/html_escape.h"
#include "db/schema.h"
#include "system/registry.h"
#include "tests/test_util.h"
#include "web/http/request_params.h"
#include "web/http/url_encode.h"

namespace {

// Checks text coding functions by comparing their output with literal expected strings. Functions
// that take and return a str share one table and one loop through a function pointer. Form parsing
// has its own table, whose rows hold the whole expected map. The account lookup instead needs
// settings and tables set up first, then a user row to find.
struct text_case {
    str (*function)(const str&);
    const char* in;
    const char* out;
};
}  // namespace

TEST(text_coding, escapes) {
    const text_case cases[] = {
        // Line breaks and blanks at the start of a line survive; a pair of
        // line-end bytes is one break, a third begins another.
        {html_escape_text, "one\r\n  two a", "one<br>\n&nbsp;&nbsp;two a"},
        {html_escape_text, "a\n\nb", "a<br>\nb"},
        {html_escape_text, "a\n\n\nb", "a<br>\n<br>\nb"},
        {html_escape_text, "a\n\rb\r\rc", "a<br>\nb<br>\nc"},
        {html_escape_text, "<b>&\"'", "&#60;b&#62;&#38;\"'"},
        {html_escape_text, " x <y", "&nbsp;x &#60;y"},
        {html_escape_text, "", ""},
        {html_escape_attribute, "a\"b<c>d&e'f", "a&#34;b&#60;c&#62;d&#38;e&#39;f"},
        {html_escape_attribute, "\xC3\xA4", "\xC3\xA4"},
        {escape_octal_text, "\t<", "\\011\\074"},
        {escape_octal_text, "a\"'&>\x01\xC3\xA4", "a\\042\\047\\046\\076\\001\xC3\xA4"},
        {escape_quotes, "say \"hi\" \\", "say \\\"hi\\\" \\"},
        {backslash_escape, "say \"hi\" \\", "say \\\"hi\\\" \\\\"},
        {url_encode, "\xC3\xA4", "%c3%a4"},
        {url_encode, "a/b c_d.e-f~", "a%2fb%20c_d.e-f%7e"},
    };
    // The input is printed on failure because it alone tells the rows apart. UTF-8 bytes pass the
    // HTML escapes unchanged, while url_encode turns each byte into lower-case hex: C3 A4 becomes
    // %c3%a4.
    for (const text_case& c : cases) EXPECT_EQ(text(c.function(str(c.in))), c.out) << c.in;
    // These take a character code, so they don't fit the table's function pointer. 255 is 377 in
    // octal: 3*64 + 7*8 + 7.
    EXPECT_EQ(text(html_char_reference(0)), "&#0;");
    EXPECT_EQ(text(html_char_reference(255)), "&#255;");
    EXPECT_EQ(text(octal_escape_char(255)), "\\377");
}

// Splitting comes before decoding, so %26 and %3D stay inside a value. A repeated name keeps its
// last value, but a name ending in [] collects them, each after a blank.
TEST(text_coding, form_parameters) {
    struct {
        const char* in;
        std::map<std::string, std::string> out;
    } cases[] = {
        {"a=1&b=2&a=3", {{"a", "3"}, {"b", "2"}}},
        {"x[]=1&x[]=2", {{"x", " 1 2"}}},
        {"Name=J%C3%B6rg+M", {{"name", "J\xC3\xB6rg M"}}},
        {"k=%zz", {{"k", ""}}},
        {"flag&k=v", {{"k", "v"}}},
        {"=v", {}},
        {"a=b=c", {{"b", "c"}}},
        {"k=%20x%20", {{"k", "x"}}},
        {"k=a%20+b", {{"k", "a  b"}}},
        {"k=50%", {{"k", "50%"}}},
        {"p=1?q=2", {{"p", "1"}, {"q", "2"}}},
        {"%C3%84=1", {{"\xC3\xA4", "1"}}},
        {"v=%26%3D%2B", {{"v", "&=+"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // A fresh map per row keeps one case's parameters out of the next.
        std::map<str, str> params;
        parse_form_params(str(c.in), params);
        std::map<std::string, std::string> got;
        for (const auto& [k, v] : params) got[text(k)] = text(v);
        // Comparing whole maps also catches unexpected extra names.
        EXPECT_EQ(got, c.out) << c.in;
    }
}

TEST(text_coding, account_id_in_domain) {
    init_settings();
    init_tables();
    db_table& users = memory_table(table_id::users);
    // The row number serves as the account id.
    int32_t a = users.new_row(false);
    users.set(a, str("domain"), str("7"), db_write::none);
    std::string id = std::to_string(a);
    EXPECT_EQ(text(account_id_in_domain(str("7"), str(id.c_str()))), id);
    // Leading zeros still find the row, and the id comes back as written: for row 1, "001" stays
    // "001".
    EXPECT_EQ(text(account_id_in_domain(str("7"), str(("00" + id).c_str()))), "00" + id);
    // The row exists, but its domain is 7, so asking for 8 gives an empty text.
    EXPECT_EQ(text(account_id_in_domain(str("8"), str(id.c_str()))), "");
    EXPECT_EQ(text(account_id_in_domain(str("7"), str("0"))), "");
    EXPECT_EQ(text(account_id_in_domain(str("7"), str("999"))), "");
}
