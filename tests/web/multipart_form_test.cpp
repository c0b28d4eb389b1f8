// Multipart form bodies: the parts become parameters as a URL-encoded form
// would give them, values lose the blanks and tabs at their ends, "[]"
// names collect, and a body without its closing or opening delimiter, or
// with an empty boundary, sets nothing.
#include "web/classic/multipart_form.h"

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"

namespace {
struct part {
    std::string head;  // header lines, each ending in CR LF
    std::string content;
};

std::string body_of(std::initializer_list<part> parts, const std::string& boundary = "XyZ",
                    const std::string& end = "--\r\n") {
    std::string body = "preamble\r\n";
    for (const part& p : parts) body += "--" + boundary + "\r\n" + p.head + "\r\n" + p.content + "\r\n";
    return body + "--" + boundary + end;
}

part field(const std::string& name, const std::string& value) {
    return {"Content-Disposition: form-data; name=\"" + name + "\"\r\n", value};
}

std::map<str, str> read(const std::string& body, const char* boundary, bool* ok = nullptr) {
    std::map<str, str> params;
    bool read_ok = read_multipart_form(str(body.data(), static_cast<int>(body.size())), str(boundary), params, 0);
    if (ok) *ok = read_ok;
    return params;
}

std::string value(const std::map<str, str>& params, const char* name) {
    auto it = params.find(str(name));
    return it == params.end() ? "<absent>" : std::string(it->second.view());
}
}  // namespace

// Names and values: trimming of blanks and tabs only, repeated plain names
// keep the last value, "[]" names collect with a blank before each value,
// any case of the header name, a quoted or plain "name", a file whose
// content ends in CR LF keeps it.
TEST(multipart_form, parts_become_parameters) {
    log_capture log(log_category::webserver, 6);
    const std::string body = body_of({
        field("first", "  one two\t"),
        field("same", "a"),
        field("same", "b"),
        field("list[]", "1"),
        field("list[]", "2"),
        {"CONTENT-DISPOSITION: form-data; NAME=plain\r\n", "x"},
        {"Content-Disposition: form-data; name=\"csv\"; filename=\"plan.csv\"\r\nContent-Type: text/csv\r\n",
         " 1;*;;0;;;\r\n2;-;;1;;;\r\n"},
        {"Content-Type: text/plain\r\n", "nameless"},
    });
    bool ok = false;
    const auto params = read(body, "XyZ", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(value(params, "first"), "one two");
    EXPECT_EQ(value(params, "same"), "b");
    EXPECT_EQ(value(params, "list"), " 1 2");
    EXPECT_EQ(value(params, "plain"), "x");
    EXPECT_EQ(value(params, "csv"), "1;*;;0;;;\r\n2;-;;1;;;\r\n");
    EXPECT_EQ(value(params, ""), "nameless");
    // The trimmed value's length is logged, never the value itself.
    EXPECT_NE(log.text().find("Removing whitespace in 10 bytes (field name first)"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("one two"), std::string::npos) << log.text();
}

// Refused bodies set nothing: no closing "--", no opening delimiter before
// the closing one, an empty boundary, another boundary.
TEST(multipart_form, broken_bodies_set_nothing) {
    log_capture log(log_category::webserver, 3);
    const std::string whole = body_of({field("adddialplan", "1"), field("name", "x")});
    const struct {
        const char* what;
        std::string body;
        const char* boundary;
    } cases[] = {
        {"no closing dashes", body_of({field("adddialplan", "1")}, "XyZ", "\r\n"), "XyZ"},
        {"only the closing delimiter", "\r\n--XyZ--\r\n", "XyZ"},
        {"empty boundary", body_of({field("adddialplan", "1")}, ""), ""},
        {"another boundary", whole, "Other"},
        {"empty body", "", "XyZ"},
    };
    for (const auto& k : cases) {
        bool ok = true;
        EXPECT_TRUE(read(k.body, k.boundary, &ok).empty()) << k.what;
        EXPECT_FALSE(ok) << k.what;
    }
    EXPECT_NE(log.text().find("multipart/form-data: Could not find end XyZ in body"), std::string::npos)
        << log.text();
}

// A part without an empty line after its headers sets the nameless
// parameter to the empty text; the parts around it are read.
TEST(multipart_form, a_part_without_its_empty_line) {
    const std::string body = "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B\r\n"
                             "Content-Disposition: form-data; name=\"b\"\r\n--B\r\n"
                             "Content-Disposition: form-data; name=\"c\"\r\n\r\n3\r\n--B--";
    const auto params = read(body, "B");
    EXPECT_EQ(value(params, "a"), "1");
    EXPECT_EQ(value(params, "b"), "<absent>");
    EXPECT_EQ(value(params, ""), "");
    EXPECT_EQ(value(params, "c"), "3");
}
