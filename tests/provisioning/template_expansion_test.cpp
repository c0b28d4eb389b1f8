// The template engine: the scanner, conditions, account and address-book
// loops with their counts and secret ranges, nested parameters and file
// hashes with the nesting bound, and the context tags.
#include "provisioning/template_expansion.h"

#include <gtest/gtest.h>

#include "../log_capture.h"
#include "crypto/digest.h"
#include "device_world.h"
#include "provisioning/pnp_tar_bundle.h"

namespace {

// Expands short templates through the engine's single entry point and compares the output, the
// recorded secret ranges, the request parameters and the log. The parameters, account list and
// secrets are members that the engine gets on every call, so what one template stores there is
// seen by the next. Several tests depend on that order: a value set by one expansion is read back
// by a later one.
struct template_expansion : device_world {
    secret_ranges secrets;
    std::vector<int32_t> accounts;

    void SetUp() override {
        device_world::SetUp();
        accounts = {a40, a41};
        parameters[str("model")] = str("T46S");
        parameters[str("a")] = str("1");
        parameters[str("b")] = str("0");
        parameters[str("c")] = str("1");
        set(table_id::extensions, kind_row(a40), "password", "pw<40>");
        set(table_id::extensions, kind_row(a41), "password", "pw41");
    }
    // The ranges are positions in this one output, so those of the previous expansion are dropped
    // first. The loop count is the value {lc} has before any loop has run.
    std::string expand(const char* text, const char* type = "", int32_t loop_count = 0) {
        secrets.clear();
        return s(resolve_template_variable(domain, str(text), str("file.cfg"), str(type), accounts, parameters,
                                           loop_count, secrets));
    }
    // The output with every secret range starred.
    static std::string masked(std::string text, const secret_ranges& ranges) {
        // Overwriting byte by byte keeps the length, so the positions of the later ranges stay
        // right.
        for (const auto& [position, length] : ranges)
            for (int32_t i = 0; i < length; ++i) text[static_cast<size_t>(position + i)] = '*';
        return text;
    }
};

TEST_F(template_expansion, scanner_conditions_and_escapes) {
    // The cases lean on the parameters a=1, b=0 and c=1. An if chain takes its first true branch
    // alone: with a == "0" false and b == "0" true the result is "2", although c == "1" holds as
    // well. Stray {else} and {fi} tags vanish, and an if left open runs to the end of the text.
    struct template_case {
        const char* text;
        const char* result;
    } cases[] = {
        {"no braces at all", "no braces at all"},
        {"{a{b}c}", "{abc}"},
        {"}x{", "}x{"},
        {"{ if_model  X  t46s }yes{fi}", "yes"},
        {"{IF_MODEL x}yes{else}no{FI}", "no"},
        {"{if_model}yes{else}no{fi}", "no"},
        {"{if a == \"0\"}1{elif b == \"0\"}2{elif c == \"1\"}3{fi}", "2"},
        {"{if a == \"0\"}1{elif b == \"1\"}2{else}3{fi}", "3"},
        {"{if a == \"1\"}1{elif b == \"0\"}2{else}3{fi}", "1"},
        {"{else}x{fi}{fi}y", "xy"},
        {"{if a == a == a}x{fi}", ""},
        {"{if a == \"0\"}{if a == \"1\"}x{else}y{fi}z{fi}w", "w"},
        {"{if_parm Model t46s}m{fi_parm}{ifn_parm model T46S}n{fin_parm}", "m"},
        {"{if_attr model ^T4}t4{fi_attr}{if_attr model ^X}x{fi_attr}", "t4"},
        {"{if a == \"1\"}open", "open"},
        {"{open-curly}name{close-curly}", "{name}"},
        {"{password-start}x{password-end}", "x"},
        {"{get model} {get \"lit\"} {get nothing}|", "T46S lit |"},
        {"{unknown  tag }", "unknown  tag "},
        {"{if b == \"1\"}{unknown}{fi}", ""},
    };
    log_capture log(log_category::prov, 8);
    for (const template_case& c : cases) EXPECT_EQ(expand(c.text), c.result) << c.text;
    EXPECT_NE(log.text().find("Unregonized tag unknown"), std::string::npos);
    // Only inserted values are escaped. The "&" written in the template and the brace from
    // {open-curly} pass through unchanged, even for XML.
    EXPECT_EQ(expand("{get model}&{open-curly}", "xml"), "T46S&{");
    parameters[str("model")] = str("A&B\"");
    EXPECT_EQ(expand("<m>{get model}</m>", "xml"), "<m>A&amp;B&quot;</m>");
    EXPECT_EQ(expand("\"{get model}\"", "json"), "\"A&B\\\"\"");
}

TEST_F(template_expansion, account_loops_count_and_shift_secrets) {
    // A third account makes the number of rounds differ from the two that the fixture binds.
    accounts = {a40, a41, extension(domain, "42")};
    // Bounds run from the first up to but not including the second, so "0 2" gives 0 and 1. A
    // number after lc is added to the count, and the count keeps its last value after the loop. A
    // loop in a false branch still counts: three silent rounds plus 1 give "4". Accounts are
    // numbered from 1, and a number beyond the list leaves no account active.
    struct loop_case {
        const char* text;
        const char* result;
    } cases[] = {
        {"{loop-start}[{lc}:{get account}]{loop-end}", "[1:40][2:41][3:42]"},
        {"{loop-start 0 2}[{loop-count}]{loop-end}", "[0][1]"},
        {"{loop-start 5 3}[{lc}]{loop-end}", ""},
        {"{loop-start}[{lc 10}]{loop-end}after {lc}", "[11][12][13]after 3"},
        {"{if b == \"1\"}{loop-start}x{loop-end}{fi}{lc 1}", "4"},
        {"{loop-start}({get account}{loop-start}{loop-end}", "(40(41(42"},
        {"{loop-start}({get account}) tail", "(40(41(42) tail"},
        {"{use-account 2}{get account}|{use-account 7}{get account}|{get active}", "41||false"},
        {"{use-account 0}{lc 5}", "5"},
    };
    for (const loop_case& c : cases) EXPECT_EQ(expand(c.text), c.result) << c.text;
    EXPECT_EQ(expand("{lc}", "", 1), "1");
    set(table_id::extensions, kind_row(accounts[2]), "password", "pw42");
    std::string out = expand("<p>{loop-start}<a n=\"{lc}\">{get password}</a>{loop-end}</p>", "xml");
    EXPECT_EQ(out, "<p><a n=\"1\">pw&lt;40&gt;</a><a n=\"2\">pw41</a><a n=\"3\">pw42</a></p>");
    // The first range covers the escaped password: "pw&lt;40&gt;" has 12 bytes, not the 6 of
    // "pw<40>". The ranges of the later rounds must be counted from the start of the whole output,
    // or the stars would hit the markup.
    EXPECT_EQ(masked(out, secrets), "<p><a n=\"1\">************</a><a n=\"2\">****</a><a n=\"3\">****</a></p>");
}

TEST_F(template_expansion, address_book_loops_take_personal_and_shared_entries) {
    std::string d = std::to_string(domain);
    // One entry for each account, one without a user that the domain shares, and one of another
    // domain that must not be counted.
    row(table_id::adrbook, {{"domain", d}, {"user", std::to_string(a41)}, {"name", "mine41"}});
    row(table_id::adrbook, {{"domain", d}, {"name", "shared"}});
    row(table_id::adrbook, {{"domain", d}, {"user", std::to_string(a40)}, {"name", "mine40"}});
    row(table_id::adrbook, {{"domain", "99"}, {"name", "elsewhere"}});
    EXPECT_EQ(expand("{adrbook-start}[{lc}]{adrbook-end}|{lc}"), "[1][2][3]|3");
    set(table_id::extensions, kind_row(a40), "adrbook_pref", "personal");
    set(table_id::extensions, kind_row(a41), "adrbook_pref", "domain");
    // The personal preference brings in mine40 and the domain preference the shared entry; mine41
    // stays out. Counting from 0 gives rounds 0 and 1.
    EXPECT_EQ(expand("{adrbook-start 0}[{lc}]{adrbook-end}"), "[0][1]");
    set(table_id::domains, domain, "adrbook_pref", "none");
    set(table_id::extensions, kind_row(a40), "adrbook_pref", "");
    set(table_id::extensions, kind_row(a41), "adrbook_pref", "");
    // With the accounts' own preference empty the domain's "none" decides, and no entry is left.
    EXPECT_EQ(expand("{adrbook-start}x{adrbook-end}"), "");
}

TEST_F(template_expansion, nested_parameters_and_file_hashes) {
    log_capture log(log_category::prov, 7);
    const std::string description = R"(<plug-and-play>
        <file name="phone.cfg" encoding="xml"><vendor>V</vendor>
          <parameter name="line"><value>[{get account}:{get password}]</value><display>Line</display></parameter>
          <parameter name="self"><value>({parameter self})</value><display>Self</display></parameter>
          <parameter name="wide"><value>{parameter wide}{parameter wide}{parameter wide}{parameter wide})" +
                            std::string(4000, '.') + R"(</value><display>Wide</display></parameter>
          <parameter name="limit"><value>5</value><display>Limit</display></parameter>
        </file>
        <file name="self.cfg"><pattern>self.cfg</pattern></file>
        <file name="pic.tar" encoding="tar" category="bg" resolution="1"/></plug-and-play>)";
    reload_pnp_definitions(0, str(description.c_str()));
    std::string out = expand("<x>{parameter line}</x>{parameter missing}", "xml");
    EXPECT_EQ(out, "<x>[40:pw&lt;40&gt;]</x>");
    // The password is recorded while the nested value is expanded, so its range has to be moved by
    // the text in front of it, the 7 bytes of "<x>[40:".
    EXPECT_EQ(masked(out, secrets), "<x>[40:************]</x>");
    EXPECT_NE(log.text().find("PnP parameter missing not found"), std::string::npos);
    // A parameter that names itself is cut at the nesting bound.
    EXPECT_EQ(expand("{parameter self}"), "(((((((())))))))");
    EXPECT_NE(log.text().find("Template nesting deeper than 8 levels cut"), std::string::npos);
    // One that names itself four times would expand 4^8 times over; the
    // file's budget of nested text ends it first.
    std::string wide = expand("{parameter wide}");
    // The upper bound is the budget itself, 4194304 bytes. The lower one, half of that, shows that
    // the text was cut late and not dropped altogether.
    EXPECT_LE(wide.size(), size_t{1} << 22);
    EXPECT_GE(wide.size(), size_t{1} << 21);
    EXPECT_NE(log.text().find("Template expansion beyond 4194304 bytes of nested text cut"), std::string::npos);
    // The comparison is strict, so 5 against 5 takes the else branch. An unknown parameter does
    // not count as greater.
    EXPECT_EQ(expand("{if_gt limit 4}gt{else}le{fi}{if_gt limit 5}gt{else}le{fi}{if_gt none 9}u{fi}"), "gtleu");

    world_files()["phone.cfg"] = "<a>{get account}</a>";
    // The hash is taken over the expanded file, with 40 in place of the tag, and so matches what
    // the phone would download.
    EXPECT_EQ(expand("{filehash phone.cfg}"), s(md5_hex(str("<a>40</a>"))));
    EXPECT_EQ(expand("{filehash nothing.cfg}"), "");
    world_files()["self.cfg"] = "{filehash self.cfg}";
    // The file asks for its own hash; the nesting bound ends this, and the outer hash still has
    // its 32 hex digits.
    EXPECT_EQ(expand("{filehash self.cfg}").size(), 32u);
    EXPECT_EQ(expand("{filehash pic.tar}"), s(md5_hex(str())));  // no picture: an empty archive
    std::string d = std::to_string(domain);
    int32_t image = row(table_id::images, {{"domain", d},
                                           {"user", std::to_string(a40)},
                                           {"category", "bg"},
                                           {"resolution", "1"},
                                           {"content", "picture"}});
    (void)image;
    // The direct call gets a map of its own, so the check below shows whether the expansion left a
    // content type in the request's parameters.
    std::map<str, str> own;
    pnp_file_definition pic = pnp_definitions().at(0).find(str("pic.tar"))->second;
    EXPECT_EQ(expand("{filehash pic.tar}"), s(md5_hex(pnp_tar_bundle(domain, a40, str("pic.tar"), pic, own))));
    EXPECT_FALSE(parameters.contains(str("content-type")));
}

TEST_F(template_expansion, context_tags_change_settings_parameters_and_log) {
    log_capture log(log_category::prov, 5);
    // {set} stores the first word alone, "Desk". {ere} puts the part of the model that matches,
    // "T46", into a new parameter.
    EXPECT_EQ(expand("{set adrbook_pref Desk phone}{ere short model ^T[0-9]+}{get short}"), "T46");
    EXPECT_EQ(expand("{get adrbook_pref}"), "Desk");
    EXPECT_EQ(s(parameters[str("short")]), "T46");
    // In a false branch {ere} still stores its match, while {set} leaves the column as it was.
    EXPECT_EQ(expand("{if b == \"1\"}{ere hidden model .*}{set adrbook_pref x}{fi}"), "");
    EXPECT_EQ(s(parameters[str("hidden")]), "T46S");
    EXPECT_EQ(expand("{get adrbook_pref}"), "Desk");
    // The request tests read the request's values: a name it lacks is
    // added empty, and a device column of that name does not count.
    EXPECT_EQ(expand("{if_parm adrbook_pref desk}x{fi}{if_attr asked .}y{fi}"), "");
    EXPECT_TRUE(parameters.contains(str("asked")));
    EXPECT_EQ(s(parameters[str("adrbook_pref")]), "");
    // Level 3 is within the capture level of 5 and is written, level 9 is not. Quoted words are
    // logged literally and the others are looked up, which gives "T46S is here 40".
    expand("{log 3 model \"is here\" account}");
    EXPECT_NE(log.text().find("LOG T46S is here 40"), std::string::npos);
    expand("{log 9 model}");
    EXPECT_EQ(log.text().find("LOG T46S\n"), std::string::npos);
    accounts.clear();
    // Without an account the names are empty, "active" reads false and the count stays 0.
    EXPECT_EQ(expand("[{get account}{get active}{lc}]"), "[false0]");
}

}  // namespace
