// Name-addr values: splitting, the parameter reader, lazy printing and
// format.
#include "sip/name_addr.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

TEST(name_addr, quoted_display_name_with_tag) {
    str text("\"Bob\" <sip:bob@pbx>;tag=abc");
    name_addr v(text);
    EXPECT_EQ(v.display_name(), "Bob");
    EXPECT_EQ(v.uri().to_string(), "sip:bob@pbx");
    EXPECT_EQ(v.tag(), "abc");
    EXPECT_TRUE(v.parameters().empty());
    EXPECT_TRUE(v.bracketed());
    EXPECT_TRUE(v.quoted());
    EXPECT_EQ(v.to_string(), text);
}

TEST(name_addr, plain_display_name_and_changes) {
    name_addr v(str("Bob Smith <sip:bob@pbx>"));
    EXPECT_EQ(v.display_name(), "Bob Smith");
    EXPECT_FALSE(v.quoted());
    v.set_tag(str("x"));
    EXPECT_EQ(v.to_string(), "Bob Smith <sip:bob@pbx>;tag=x");
}

TEST(name_addr, addr_spec_parameters_belong_to_the_header) {
    name_addr v(str("sip:bob@pbx;tag=1;expires=60"));
    EXPECT_EQ(v.uri().to_string(), "sip:bob@pbx");
    EXPECT_EQ(v.uri().parameter_count(), 0);
    EXPECT_EQ(v.tag(), "1");
    EXPECT_EQ(v.get_parameter(str("Expires")), "60");
    EXPECT_FALSE(v.bracketed());
    v.set_tag(str("2"));
    EXPECT_EQ(v.to_string(), "sip:bob@pbx;tag=2;expires=60");
    EXPECT_EQ(v.format(), "<sip:bob@pbx>;tag=2;expires=60");
}

TEST(name_addr, uri_parameters_stay_in_brackets) {
    name_addr v(str("<sip:bob@pbx;transport=tcp>"));
    EXPECT_EQ(v.uri().get_parameter(str("transport")), "tcp");
    v.set_display_name(str(""));
    EXPECT_EQ(v.to_string(), "<sip:bob@pbx;transport=tcp>");
}

TEST(name_addr, escaped_quotes_in_display_name) {
    name_addr v(str("\"say \\\"hi\\\" \\\\ now\" <sip:a@b>"));
    EXPECT_EQ(v.display_name(), "say \"hi\" \\ now");
    EXPECT_EQ(v.format(), "\"say \\\"hi\\\" \\\\ now\" <sip:a@b>");
}

TEST(name_addr, quoted_parameter_values) {
    name_addr v(str("<sip:a@b>;+sip.instance=\"<urn:uuid:1>\";reg-id=1"));
    ASSERT_EQ(v.parameters().size(), 2u);
    EXPECT_EQ(v.parameters()[0].name, "+sip.instance");
    EXPECT_EQ(v.parameters()[0].value, "<urn:uuid:1>");
    EXPECT_EQ(v.get_parameter(str("reg-id")), "1");
    EXPECT_EQ(v.format(), "<sip:a@b>;+sip.instance=\"<urn:uuid:1>\";reg-id=1");
}

TEST(name_addr, parameter_reader_cases) {
    struct param_case {
        const char* text;
        const char* expect;  // name=value pairs joined by "|"
    };
    const param_case cases[] = {
        {"<sip:x@y>;ob;expires=60", "ob=|expires=60"},
        {"<sip:x@y>;lr", "lr="},
        {"<sip:x@y>;a=10.0.0.1:5060;b=2", "a=10.0.0.1|b=2"},
        {"<sip:x@y>;a = 1 ; b", "a=1|b="},
        {"<sip:x@y>;a=\"un\\\"ter", "a=\"un\\\"ter"},  // unterminated: raw from the quote
        {"<sip:x@y>;a=\"x\\", "a=x"},                  // ends after a backslash: collected text
        {"<sip:x@y>;a=<v>;b", "a=<v|b="},              // the first character is taken whatever it is
        {"<sip:x@y>;;;=;c", "c="},
        {"<sip:x@y>;a b=c", "a=c"},
        {"<sip:x@y>;a=", "a="},
    };
    for (const param_case& c : cases) {
        name_addr v{str(c.text)};
        std::string got;
        for (const str_pair& p : v.parameters()) {
            if (!got.empty()) got += "|";
            got += to_std(p.name) + "=" + to_std(p.value);
        }
        EXPECT_EQ(got, c.expect) << c.text;
    }
}

TEST(name_addr, tag_in_any_case) {
    name_addr v(str("<sip:x@y>;TAG=abc;tag=def"));
    EXPECT_EQ(v.tag(), "def");
    EXPECT_EQ(v.get_parameter(str("tag")), "");
    EXPECT_TRUE(v.parameters().empty());
}

TEST(name_addr, missing_closing_bracket_or_quote) {
    name_addr v(str("<sip:x@y"));
    EXPECT_EQ(v.uri().to_string(), "sip:x@y");
    EXPECT_TRUE(v.parameters().empty());

    name_addr q(str("\"open <sip:x@y>"));
    EXPECT_EQ(q.display_name(), "open <sip:x@y>");
    EXPECT_TRUE(q.bracketed());
}

TEST(name_addr, empty_and_default) {
    name_addr e(str(""));
    EXPECT_EQ(e.format(), "<>");
    EXPECT_EQ(e.to_string(), "");
    name_addr d;
    EXPECT_EQ(d.to_string(), "");
    d.set_display_name(str("A"));
    EXPECT_EQ(d.to_string(), "\"A\" <>");
}

TEST(name_addr, from_uri) {
    EXPECT_EQ(name_addr::from_uri(sip_uri(str("sip:a@b"))).to_string(), "sip:a@b");
    EXPECT_EQ(name_addr::from_uri(sip_uri(str("sip:a@b;user=phone"))).to_string(), "<sip:a@b;user=phone>");
}

TEST(name_addr, assign_replaces_the_parts) {
    name_addr v(str("<sip:a@b>;tag=t;y=1"));
    EXPECT_EQ(v.tag(), "t");
    v.assign(str("<sip:a@b>;x=1"));
    EXPECT_EQ(v.tag(), "");
    ASSERT_EQ(v.parameters().size(), 1u);
    EXPECT_EQ(v.parameters()[0].name, "x");
}

TEST(name_addr, unchanged_values_print_back_exactly) {
    for (const char* t : {"\"Bob\" <sip:bob@pbx>;tag=abc", "Bob  Smith<sip:bob@pbx> ;tag=1", "sip:a@b;tag=x",
                          "<sip:a@b>;+sip.instance=\"<urn:uuid:1>\"", "  <sip:a@b>  ", "\"\\\"\" <sip:a@b>"}) {
        name_addr v{str(t)};
        (void)v.uri().get_user();
        v.add_parameter(str("p"), str("1"));  // leaves the value unmodified
        EXPECT_EQ(v.to_string(), t);
    }
}

TEST(name_addr, uri_changes_show_in_format_at_once) {
    name_addr v(str("<sip:a@b>"));
    v.uri().set_user(str("c"));
    EXPECT_EQ(v.format(), "<sip:c@b>");
    EXPECT_EQ(v.to_string(), "<sip:a@b>");
    v.set_tag(str("t"));
    EXPECT_EQ(v.to_string(), "<sip:c@b>;tag=t");
}

TEST(name_addr, set_parameter_keeps_the_spelling) {
    name_addr v(str("<sip:a@b>;Expires=5"));
    v.set_parameter(str("expires"), str("60"));
    v.set_parameter(str("Tag"), str("z"));
    v.set_parameter(str("q"), str("0.5"));
    EXPECT_EQ(v.format(), "<sip:a@b>;tag=z;Expires=60;q=0.5");
    v.clear_parameters();
    EXPECT_EQ(v.format(), "<sip:a@b>;tag=z");
}

TEST(name_addr, line_breaks_never_reach_the_output) {
    name_addr v;
    v.set_uri(sip_uri(str("sip:a@b")));
    v.set_display_name(str("x\r\nVia: evil"));
    v.set_parameter(str("p"), str("a\r\nb"));
    str out = v.format();
    EXPECT_EQ(out.find(str("\r")), -1);
    EXPECT_EQ(out.find(str("\n")), -1);
}

TEST(name_addr, hostile_parameter_count_is_bounded) {
    str text("<sip:a@b>");
    for (int i = 0; i < 3000; ++i) text += ";p";
    name_addr v(text);
    EXPECT_EQ(static_cast<int>(v.parameters().size()), sip_uri_max_list);
}

}  // namespace
