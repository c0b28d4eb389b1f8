// Placeholder expansion ("{name}", "{name/default}") and the title of an
// HTML document.
#include "core/variable_text.h"

#include <gtest/gtest.h>

#include "core/format.h"
#include "tests/log_capture.h"

namespace {

// Runs the two text helpers over tables of inputs and expected results. Expansion is judged by its
// returned text alone. The title search is judged by its result and by the log, because it reports
// a title it could not find.
TEST(expand_variables, cases) {
    // The key with a trailing blank is there for {name /x}: blanks are trimmed at the braces but
    // not before the slash.
    const variable_map variables = {
        {str("name"), str("Ann")}, {str("empty"), str()},       {str("cd"), str("1")},
        {str("a"), str()},         {str("name "), str("tail")}, {str("x"), str("X")},
    };
    // The expected results treat slashes as separators and skip empty parts: {a//b} gives b, and
    // {/x} looks up x. A default serves only a known but empty variable, so {missing/x} stays as
    // written.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Hi {name}", "Hi Ann"},
        {"{empty/there}", "there"},
        {"Hi {empty}", "Hi "},
        {"{missing/x}", "{missing/x}"},
        {"{missing}", "{missing}"},
        {"{ab{cd}", "{ab1"},
        {"{open", "{open"},
        {"a{", "a{"},
        {"}{name}}", "}Ann}"},
        {"{ name }", "Ann"},
        {"{\t\r\nname\n}", "Ann"},
        {"{name /x}", "tail"},  // the name keeps its inner blank
        {"{a/b/c}", "b"},
        {"{/x}", "X"},
        {"{/y}", "{/y}"},
        {"{a//b}", "b"},
        {"{empty/ x}", " x"},
        {"{a/}", ""},
        {"{}", "{}"},
        {"{{{name}}}", "{{Ann}}"},
        {"no braces", "no braces"},
        {"", ""},
        {"{name}{cd}{name}", "Ann1Ann"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand_variables(str(c.in), variables), str(c.out)) << c.in;
}

TEST(expand_variables, value_is_not_expanded_again) {
    // A second pass over the result would turn <{w}> into <no>.
    const variable_map variables = {{str("v"), str("{w}")}, {str("w"), str("no")}};
    EXPECT_EQ(expand_variables(str("<{v}>"), variables), str("<{w}>"));
}

TEST(html_title, cases) {
    // Tags match in either case, and the text between them is kept as it stands, blanks and
    // entities included.
    const struct {
        const char* html;
        const char* title;
    } cases[] = {
        {"<html><head><title>Missed call</title></head></html>", "Missed call"},
        {"<HTML><TITLE>Big</TITLE>", "Big"},
        {"<TiTlE> spaced &amp; </tItLe>", " spaced &amp; "},
        {"<title>first<title>second</title>", "second"},
        {"<title>no end", ""},
        {"no start</title>", ""},
        {"<title></title>", ""},
        {"</title><title>late</title>", ""},
        {"", ""},
    };
    log_capture log(log_category::email, 5);
    for (const auto& c : cases) {
        log_message(log_category::email, 5, "case %s", format_arg_str(str(c.html)));  // no repeat to fold
        // Comes after the case line and before the call, so the log searched below holds only what
        // the title search wrote.
        clear_log();
        str title = html_title(str(c.html));
        EXPECT_EQ(title, str(c.title)) << c.html;
        bool logged = log.text().find("Could not find title tag in html document") != std::string::npos;
        // An empty title element is logged just like a missing one.
        EXPECT_EQ(logged, title.empty()) << c.html;
    }
}

}  // namespace
