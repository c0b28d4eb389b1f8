// The query parser and the paging of account lists: the parser's decoding
// and its found flags, and pages over 25 accounts whose names sort as text.
#include "rest/query_params.h"

#include <gtest/gtest.h>

#include <string>

#include "rest_fixture.h"
#include "tests/test_util.h"

namespace {

class query_params_test : public rest_world {};
}  // namespace

TEST(query_params, pieces_names_and_values) {
    struct query_case {
        const char* query;
        const char* value;  // of "a"; "<preset>" when untouched
        bool found;
    } cases[] = {
        {"a=1&a=2", "2", true},      // the last occurrence wins
        {"a", "", true},             // no "=": found and empty
        {"=a", "", true},            // leading "=" skipped
        {"a=1+2", "1+2", true},      // "+" stays
        {"a=1%202", "1 2", true},    // percent decoding
        {"a=x=y", "x", true},        // the value ends at the next "="
        {"b=1&&a=3&", "3", true},    // empty pieces skipped
        {"a=1\r\nx", "1", true},     // a line break ends the value
        {"%61=4", "4", true},        // the name is decoded too
        {"A=1", "<preset>", false},  // names compare byte for byte
        {"", "<preset>", false},
        {"b=1", "<preset>", false},
        {"a=%zz", " ", true},
    };
    for (const query_case& q : cases) {
        str value("<preset>");
        bool found = true;
        get_query_param_found(str(q.query), str("a"), value, found);
        EXPECT_EQ(text(value), q.value) << q.query;
        EXPECT_EQ(found, q.found) << q.query;
    }
    str a, b, c("c"), d, e, f;
    get_query_params6(str("f=6&e=5&d=4&b=2&a=1&x=9"), str("a"), a, str("b"), b, str("c"), c, str("d"), d, str("e"), e,
                      str("f"), f);
    EXPECT_EQ(text(a + b + c + d + e + f), "12c456");
    bool fa = false, fb = true, fc = true;
    str va, vb, vc;
    get_query_params3_found(str("a=&c=3"), str("a"), va, fa, str("b"), vb, fb, str("c"), vc, fc);
    EXPECT_TRUE(fa);
    EXPECT_FALSE(fb);
    EXPECT_TRUE(fc);
    EXPECT_EQ(text(vc), "3");
}

// 25 extensions "1" to "25" (with the world's 40 and 41 not selected):
// text order puts "1", "10".."19", "2", "20".."25", "3"...
TEST_F(query_params_test, pages_of_accounts_in_name_order) {
    id_set ids;
    for (int i = 1; i <= 25; ++i) ids.insert(extension(domain, std::to_string(i).c_str()));
    std::vector<std::string> sorted;
    for (int i = 1; i <= 25; ++i) sorted.push_back(std::to_string(i));
    std::sort(sorted.begin(), sorted.end());
    auto join = [](const std::vector<std::string>& names, size_t from, size_t to) {
        std::string out = "[";
        for (size_t i = from; i < to && i < names.size(); ++i) out += (i > from ? "," : "") + names[i];
        return out + "]";
    };
    struct page_case {
        const char* query;
        bool count_only;
        std::string answer;
    } cases[] = {
        {"page=2&size=10", false, join(sorted, 10, 20)},
        {"page=3&size=10", false, join(sorted, 20, 30)},
        {"page=4&size=10", false, "[]"},
        {"", false, join(sorted, 0, 25)},
        {"page=0&size=5", false, join(sorted, 0, 5)},
        {"page=1&size=x", false, "[]"},
        {"size=-1", false, join(sorted, 0, 25)},
        {"page=3&size=-5", false, join(sorted, 0, 25)},
        {"size=0&page=2&account=3", true, "25"},
        {"account=20&page=3&size=1", false, "[20]"},
        {"account=40", false, "[]"},
        {"account=99", false, "[]"},
    };
    for (const page_case& p : cases) {
        rest_page_names names;
        int32_t page = 0, size = 0;
        bool count_only = rest_list_page(str(p.query), ids, names, page, size);
        EXPECT_EQ(count_only, p.count_only) << p.query;
        std::string answer =
            count_only ? std::to_string(size)
                       : text(rest_page_items(names, page, size, [](const str& name, int32_t) { return name; }));
        EXPECT_EQ(answer, p.answer) << p.query;
    }
    EXPECT_EQ(sorted[0] + sorted[1] + sorted[11] + sorted[12], "110220");
    id_set text_order;
    for (const char* name : {"3", "100", "20"}) text_order.insert(extension(other, name));
    rest_page_names ordered;
    int32_t p0 = 0, s0 = 0;
    rest_list_page(str(), text_order, ordered, p0, s0);
    EXPECT_EQ(text(rest_page_items(ordered, p0, s0, [](const str& name, int32_t) { return name; })), "[100,20,3]");
    // An empty selection with an account keeps the caller's presets.
    rest_page_names names;
    int32_t page = 7, size = 9;
    EXPECT_FALSE(rest_list_page(str("account=1"), id_set(), names, page, size));
    EXPECT_EQ(page, 7);
    EXPECT_EQ(size, 9);
}
