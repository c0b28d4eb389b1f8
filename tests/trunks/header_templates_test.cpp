// The trunk header template language: tags, conditions, quoting and the
// odd inputs an administrator can type (unbalanced braces and conditions);
// then the name-addr form of a trunk's header column and the trunk's number
// styles.
#include "trunks/header_templates.h"

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "calls/call_account_services.h"
#include "core/log.h"
#include "db/schema.h"
#include "tests/test_util.h"

namespace {

// Builds the variables the template cases expand. Only clip and emergency vary, because the
// conditions in the cases test them. The fixed values are chosen for their characters: a quote and
// a backslash to show escaping, lone braces and a whole tag to show that inserted text is not
// parsed again. The names "missing" and "nothing" must stay out of this map, as cases below depend
// on their absence.
header_variables call_variables(const char* clip, const char* emergency) {
    return {
        {str("from-user"), str("alice")},
        {str("from-display"), str("Alice")},
        {str("from-uri"), str("sip:alice@pbx.example;user=phone")},
        {str("name"), str("a\"b\\c")},
        {str("empty"), str()},
        {str("open"), str("{")},
        {str("close"), str("}")},
        {str("tricky"), str("{from-user}")},
        {str("clip"), str(clip)},
        {str("emergency"), str(emergency)},
    };
}

// One expansion: clip and emergency go into call_variables, tmpl is the template and expected the
// exact output. The text in what is shown when the case fails.
struct template_case {
    const char* what;
    const char* clip;
    const char* emergency;
    const char* tmpl;
    const char* expected;
};

// Conditions are written twice, and the closing tag is tested again like the opening one. With
// clip "false", a lone {fi clip true} fails and silences the rest, while {fi clip false} holds and
// changes nothing. So an opening tag and its closing tag must repeat the same condition. In
// "nested: outer fails" the inner condition holds, yet B stays dropped, and output returns at D.
// Quotes inside dropped text still count: the skipped quote in "quote flag follows skipped quotes"
// makes the later {name} come out escaped.
const template_case template_cases[] = {
    {"empty template", "false", "false", "", ""},
    {"no tags, no quotes", "false", "false", "plain <sip:a@b>;x=1", "plain <sip:a@b>;x=1"},
    {"blanks around the name", "false", "false", "{  from-user }", "alice"},
    {"tab, CR and LF around the name", "false", "false", "{\tfrom-user\r\n}", "alice"},
    {"further words ignored", "false", "false", "{from-user more words}", "alice"},
    {"empty tag kept as written", "false", "false", "a{}b", "a{}b"},
    {"blank tag kept as written", "false", "false", "a{  }b", "a{  }b"},
    {"missing variable kept as written", "false", "false", "<{ missing }>", "<{ missing }>"},
    {"empty variable gives nothing", "false", "false", "<{empty}>", "<>"},
    {"second brace before a closing one", "false", "false", "a{b{from-user}c", "a{balicec"},
    {"unterminated brace dropped", "false", "false", "x{from-user", "xfrom-user"},
    {"unterminated after a tag", "false", "false", "{from-user}{x", "alicex"},
    {"stray closing brace is text", "false", "false", "a}b", "a}b"},
    {"quoted value escaped", "false", "false", "\"{name}\"", "\"a\\\"b\\\\c\""},
    {"unquoted value unchanged", "false", "false", "{name}", "a\"b\\c"},
    {"value never expanded again", "false", "false", "{tricky}", "{from-user}"},
    {"literal braces from variables", "false", "false", "{open}x{close}", "{x}"},
    {"if keeps text when it holds", "true", "false", "a{if clip true}B{fi clip true}c", "aBc"},
    {"if drops text when it fails", "false", "false", "a{if clip true}B{fi clip true}c", "ac"},
    {"ifn drops text when equal", "true", "false", "{ifn clip true}<sip:x@y>{fin clip true}", ""},
    {"ifn keeps text when different", "false", "false", "{ifn clip true}<sip:x@y>{fin clip true}", "<sip:x@y>"},
    {"nested: outer fails", "false", "true", "{if clip true}A{if emergency true}B{fi emergency true}C{fi clip true}D",
     "D"},
    {"nested: inner fails", "true", "false", "{if clip true}A{if emergency true}B{fi emergency true}C{fi clip true}D",
     "ACD"},
    {"nested ifn in if", "true", "false", "{if clip true}A{ifn emergency false}B{fin emergency false}{fi clip true}",
     "A"},
    {"stray fi stops all output", "false", "false", "a{fi clip true}b{from-user}", "a"},
    {"stray fi that holds changes nothing", "false", "false", "a{fi clip false}b", "ab"},
    {"unbalanced if stops all output", "false", "false", "a{if clip true}b{from-user}", "a"},
    {"quote flag follows skipped quotes", "false", "false", "{if clip true}\"{fi clip true}{name}",
     "a\\\"b\\\\c"},
    {"missing literal is empty", "false", "false", "{if empty}kept{fi empty}", "kept"},
};

TEST(header_templates, expansion_cases) {
    for (const template_case& c : template_cases) {
        // The variables are built anew for each case, so no case can see the clip or emergency of
        // another.
        str out = expand_header_template(call_variables(c.clip, c.emergency), str(c.tmpl));
        EXPECT_EQ(text(out), c.expected) << c.what << ": " << c.tmpl;
    }
}

TEST(header_templates, condition_on_missing_variable_logs_and_compares_empty) {
    log_capture log(log_category::trunk, 6);
    // A missing variable compares as empty, so {if nothing} holds and A is kept, and its {fi
    // nothing} holds too. {if nothing x} compares empty with "x", fails and drops C, which gives
    // "AB".
    str out = expand_header_template(call_variables("false", "false"),
                                     str("{ if  nothing }A{fi nothing}B{if nothing x}C"));
    EXPECT_EQ(text(out), "AB");
    // The tag was written "{ if  nothing }": the log shows it without the outer blanks but with
    // both inner ones, so the text searched for needs two spaces.
    EXPECT_NE(log.text().find("Trunk header replacement variable not found in if  nothing\n"), std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("Trunk header replacement variable not found in if nothing x\n"), std::string::npos);
    // A plain tag naming a missing variable is shown, not logged.
    log_capture quiet(log_category::trunk, 9);
    expand_header_template(call_variables("false", "false"), str("{missing}"));
    EXPECT_EQ(quiet.text(), "");
}

TEST(header_templates, escape_quoted_cases) {
    EXPECT_EQ(text(escape_quoted(str(""))), "");
    EXPECT_EQ(text(escape_quoted(str("plain"))), "plain");
    // Three characters, quote, backslash, quote, become six, since each gets a backslash in front.
    EXPECT_EQ(text(escape_quoted(str("\"\\\""))), "\\\"\\\\\\\"");
}

// Trunk 5 belongs to domain 1, which has country code 49 and area code 30. The trunk gets no codes
// of its own here, so number formatting starts from the domain's, until a test sets the trunk's.
struct trunk_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        db_table& domains = memory_table(table_id::domains);
        domains.set(1, str("name"), str("pbx.example"), db_write::none);
        domains.set(1, str("country_code"), str("49"), db_write::none);
        domains.set(1, str("area_code"), str("30"), db_write::none);
        trunks().set(5, str("domain"), str("1"), db_write::none);
        trunks().set(5, str("name"), str("carrier"), db_write::none);
        call_number_services_to_install().to_global_number_trunk = berlin_global;
    }
    static db_table& trunks() { return memory_table(table_id::trunks); }
    // Stands in for the service that makes a number global, ignoring both ids. Numbers of up to
    // five characters pass as extensions, which also means at(0) always has a character to read. A
    // leading 0 becomes +49, so "030123456" gives "+4930123456"; other numbers, such as those
    // already starting with "+", come back unchanged.
    static str berlin_global(int32_t, int32_t, const str& number) {
        if (number.length() <= 5) return number;
        return number.at(0) == '0' ? str("+49") + number.mid(1) : number;
    }
};

// column_text is stored in the trunk's header column; default_template is what the caller offers
// for use when that column is empty.
struct header_case {
    const char* what;
    const char* column_text;
    const char* default_template;
    const char* expected;
};

TEST_F(trunk_fixture, generate_trunk_header_cases) {
    const header_case cases[] = {
        {"default when the column is empty", "", "\"{from-display}\" <{from-uri}>",
         "\"Alice\" <sip:alice@pbx.example;user=phone>"},
        {"no column and no default", "", "", ""},
        {"column wins over the default", "<sip:{from-user}@trunk.example>", "\"x\" <sip:x@y>",
         "<sip:alice@trunk.example>"},
        {"bare URI without scheme gets sip", "{from-user}@trunk.example", "", "<sip:alice@trunk.example>"},
        {"conditions leaving nothing give no header", "{ifn clip true}<sip:{from-user}@t>{fin clip true}", "", ""},
        {"quoted name escaped", "\"{name}\" <sip:1@t>", "", "\"a\\\"b\\\\c\" <sip:1@t>"},
    };
    // clip is "true" so that the {ifn clip true} case drops its whole address.
    header_variables vars = call_variables("true", "false");
    for (const header_case& c : cases) {
        // The same column of trunk 5 is overwritten each time, so a case has to store its text
        // even when that is empty, or it would run with the previous one.
        trunks().set(5, str("hpai"), str(c.column_text), db_write::none);
        EXPECT_EQ(text(generate_trunk_header(5, vars, str(c.default_template), "hpai")), c.expected) << c.what;
    }
}

TEST_F(trunk_fixture, generate_trunk_header_logs_its_template) {
    log_capture log(log_category::trunk, 9);
    trunks().set(5, str("hf"), str("<sip:{from-user}@t>"), db_write::none);
    // The default is empty, so the template in the log can come only from the column. It is
    // expected with its tag unexpanded.
    generate_trunk_header(5, call_variables("false", "false"), str(), "hf");
    EXPECT_NE(log.text().find("Generating hf header using <sip:{from-user}@t>"), std::string::npos) << log.text();
}

TEST_F(trunk_fixture, format_trunk_number_cases) {
    struct {
        const char* style;
        const char* number;
        // Trace of "row" with codes 49 and 30: "+4930123456" loses both codes and leaves "123456",
        // while "+4940123456" is in another area and becomes "0" plus "40123456".
        const char* expected;
    } const cases[] = {
        {"plus", "", ""},
        {"plus", "123", "123"},          // extension numbers pass whatever the style
        {"noplus", "12345", "12345"},
        {"plus", "030123456", "+4930123456"},  // national: global by the trunk's codes first
        {"noplus", "+4930123456", "4930123456"},
        {"row", "+4930123456", "123456"},
        {"row", "+4940123456", "040123456"},
        {"nanpa", "+4930123456", "0114930123456"},
        {"", "+4930123456", "030123456"},  // empty style follows the country code (row3)
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(format_trunk_number(5, str(c.style), str(c.number))), c.expected)
            << c.style << " " << c.number;
    // The trunk's own codes win over the domain's.
    trunks().set(5, str("country_code"), str("1"), db_write::none);
    // With country code 1 the empty style writes the North American form: "+12125550100" loses
    // "+1" but keeps its area code 212, giving ten digits. The domain's 49 would have made it a
    // foreign number starting with 00.
    trunks().set(5, str("area_code"), str("212"), db_write::none);
    EXPECT_EQ(text(format_trunk_number(5, str(""), str("+12125550100"))), "2125550100");
}

}  // namespace
