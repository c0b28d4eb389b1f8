// The template language of e-mails: blocks shown by value, header blocks,
// the tag words and commands with their case rules, choices, included files
// (plain names of the template folder only, nested a bounded depth), the
// administrator's texts, click-to-dial links and the trimmed result.
#include "interfaces/email/email_template.h"

#include <gtest/gtest.h>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "core/setting_list.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "system/registry.h"
#include "tests/log_capture.h"
#include "web/installs.h"

namespace {

// Expands short templates and compares the resulting text, the collected header entries and the
// variables. The fixture installs the account and web parts on fresh tables and creates one domain
// with account "40", whose numbers the templates and links need. Tests fill the shared variables,
// store included files with copy, and run the text through expand. Variables and headers carry
// over from one expand to the next within a test, so a test resets them where earlier entries
// would disturb it.
class email_template : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        init_tables();
        install_accounts();
        install_web();
        create_domain({str("d.example")});
        domain = find_domain_exact(str("d.example"));
        account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
    }
    // Stores one file of the template folder. With d == 0 the domain cell stays empty, which makes
    // it the system's copy; any other d makes it that domain's own.
    void copy(const char* name, int32_t d, const char* content) {
        db_table& t = memory_table(table_id::webpages);
        int row = t.new_row(false);
        t.set(row, str("name"), str(name), db_write::none);
        t.set(row, str("domain"), d ? str(d, 0) : str(), db_write::none);
        t.set(row, str("content"), str(content), db_write::none);
    }
    // Appends to the shared header list and may change the variables, as click-to-dial images do.
    str expand(const char* text) { return expand_email_template(str(text), domain, variables, str("t.htm"), headers); }

    int32_t domain = 0, account = 0;
    variable_map variables;
    email_header_list headers;
};

TEST_F(email_template, tags_and_blocks) {
    variables = {{str("kind"), str("fax")},
                 {str("x"), str("<b>\"x\"</b>")},
                 {str("dir"), str("IN")},
                 {str("empty"), str()},
                 {str("name"), str("Ann")}};
    // A block shows only if its variable equals the given value, and an inner match can't reopen a
    // hidden outer block: "ae" loses "c" although kind is fax. A stop without a start hides what
    // follows when the value differs. In a choice, "+" gives a blank, "%3D" an "=" and "&" a line
    // break; the "=None" entry serves a variable that exists but is empty, not a missing one or a
    // value without an entry. "SSI" may be in capitals, "Variable" may not.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"{ssi start kind fax}FAX{ssi stop kind fax}MAIL", "FAXMAIL"},
        {"{ssi start kind mail}MAIL{ssi stop kind mail}FAX", "FAX"},
        {"{ssi start none x}A{ssi stop none x}B", "B"},
        {"a{ssi start kind fax}b{ssi start kind mail}c{ssi stop kind mail}d{ssi stop kind fax}e", "abde"},
        {"a{ssi start kind mail}b{ssi start kind fax}c{ssi stop kind fax}d{ssi stop kind mail}e", "ae"},
        {"{ssi start kind mail}hidden to the end", ""},
        {"{ssi stop kind mail}hidden after a surplus stop", ""},
        {"{ssi start empty }shown{ssi stop empty }", "shown"},
        {"{SSI variable x}", "<b>\"x\"</b>"},
        {"{ssi Variable x}", ""},
        {"{ssi htmvar x}", "&#60;b&#62;\"x\"&#60;/b&#62;"},
        {"{ssi variable missing}.", "."},
        {"{name} {other words} stay", "{name} {other words} stay"},
        {"{ssi enum dir in=Incoming+call out=Outgoing+call =None}", "Incoming call"},
        {"{ssi enum empty in=Incoming+call =None}", "None"},
        {"{ssi enum kind in=Incoming+call =None}", ""},
        {"{ssi enum missing =None}", ""},
        {"{ssi enum dir in==a%3Db&c}", "a=b\nc"},
        {"{ssi c2dcode name}", ""},
        {"{ssi unknown name}x", "x"},
        {"\r\n \t body {ssi variable name}  \n", "body Ann"},
        {"a { unclosed", "a { unclosed"},
        {"{ssi start kind mail}{lng anything}{ssi stop kind mail}", ""},
        {"{lng no_translation}", ""},
        {"style {color: red}", "style {color: red}"},
    };
    for (const auto& c : cases) {
        headers.clear();
        EXPECT_EQ(expand(c.in), str(c.out)) << c.in;
    }
}

TEST_F(email_template, header_blocks) {
    variables = {{str("from"), str("Bob")}};
    // The text up to the empty header command goes to the entry instead of the body, and variables
    // inside it are expanded too.
    EXPECT_EQ(expand("{ssi header Subject}New message from {ssi variable from}{ssi header}Body"), str("Body"));
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].name, str("Subject"));
    EXPECT_EQ(headers[0].value, str("New message from Bob"));

    // Two blocks; "varh" gives the values of one name in list order.
    headers = {{str("X-A"), str("1")}};
    // The list starts with X-A "1" and the template adds sms and a second X-A "2", so varh joins
    // "1" and "2" to "12". The lookup ignores case, and the header value "text " keeps its
    // trailing blank.
    EXPECT_EQ(expand("{ssi header sms}text {ssi header X-A}2{ssi header}[{ssi varh x-a}]"), str("[12]"));
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[1].name, str("sms"));
    EXPECT_EQ(headers[1].value, str("text "));
    EXPECT_EQ(headers[2].value, str("2"));

    // Text for a header block with no entry to take it is dropped.
    email_header_list none;
    str body, name("Subject");
    template_append(body, none, name, str("lost"));
    EXPECT_TRUE(body.empty());
    EXPECT_TRUE(none.empty());
}

TEST_F(email_template, included_files) {
    copy("part.htm", 0, "[{ssi variable v}{ssi header X-Part}p]");
    copy("part.htm", domain, "[domain {ssi variable v}]");
    copy("self.htm", 0, "<{ssi file self.htm}>");
    variables = {{str("v"), str("V")}};
    // Both copies of part.htm exist; the domain's own takes precedence over the system's.
    EXPECT_EQ(expand("a{ssi file part.htm}b"), str("a[domain V]b"));
    // Domain 0 has no copy of its own, so the system's is used. Its header block is never closed,
    // but ends with the file: "p]" goes to the header, while the "b" after the include is body
    // text again.
    EXPECT_EQ(
        std::string(expand_email_template(str("a{ssi file part.htm}b"), 0, variables, str("t.htm"), headers).view()),
        "a[Vb");
    ASSERT_EQ(headers.size(), 1u);  // the included file's own header block takes the rest
    EXPECT_EQ(headers[0].value, str("p]"));

    // A file that includes itself stops at the depth bound.
    log_capture log(log_category::email, 2);
    str nested = expand("{ssi file self.htm}");
    // Every level that expands adds one "<" and one ">", and there is one level fewer than the
    // bound: a bound of 4 would give "<<<>>>".
    std::string angles = std::string(template_file_depth - 1, '<') + std::string(template_file_depth - 1, '>');
    EXPECT_EQ(std::string(nested.view()), angles);
    EXPECT_NE(log.text().find("Template file self.htm nested too deep"), std::string::npos);

    // A file that includes itself twice stops at the limit of files, not
    // after 2^8 expansions.
    copy("twice.htm", 0, "x{ssi file twice.htm}{ssi file twice.htm}");
    clear_log();
    str grown = expand("{ssi file twice.htm}");
    // Each included copy writes a single "x", so the length is the number of files expanded.
    EXPECT_EQ(grown.length(), template_file_limit) << grown.view();
    EXPECT_NE(log.text().find("Template file twice.htm beyond the limit of included files"), std::string::npos);

    // Only plain names of the template folder.
    for (const char* name : {"../calvorn.lock", "/etc/passwd", "sub/part.htm", ".hidden", "a\\b", "c:x"}) {
        // Every name has to produce its own "refused" line; an older one would hide a missing
        // message.
        clear_log();
        EXPECT_EQ(expand((std::string("{ssi file ") + name + "}").c_str()), str()) << name;
        EXPECT_NE(log.text().find("refused"), std::string::npos) << name;
    }
}

TEST_F(email_template, administrator_texts) {
    ctrl_write_registry(setting_app_login_text, str("Log in <here>"), false);
    ctrl_write_registry(setting_app_copyright, str("(c) {0} Us"), false);
    str copyright = expand("{ssi oem copyright}");
    // "(c) " has 4 characters, the number put in for "{0}" has 4 and " Us" has 3, which makes 11.
    // The assertion comes first because the next check cuts out positions 4 to 7.
    ASSERT_EQ(copyright.length(), 11) << copyright.view();
    EXPECT_TRUE(copyright.substr(4, 4).is_integer());
    // An unknown word gives empty text between the bars, and the login text keeps its "<" and ">"
    // unescaped.
    EXPECT_EQ(expand("{ssi oem login}|{ssi oem nothing}|{ssi oem web}"), str("Log in <here>||https://www.calvorn.org"));
}

TEST_F(email_template, click_to_dial_links) {
    ctrl_write_registry(setting_c2d_root, str("https://pbx.example:8443"), false);
    variables = {{str("user"), str(account, 0)}, {str("caller"), str("+1 <2>")}};
    // The same caller is written in two ways: percent-encoded in the address, where "+" becomes
    // "%2b" and "<" becomes "%3c", and with HTML entities in the visible label.
    EXPECT_EQ(expand("{ssi c2d caller}"),
              str("<a href=\"https://pbx.example:8443/remote_call.htm?user=40%40d.example&#38;dest=%2b1%20%3c2%3e\">"
                  "+1 &#60;2&#62;</a>"));
    // Gives the label alone, without a link around it.
    EXPECT_EQ(expand("{ssi c2dcode caller}"), str("+1 &#60;2&#62;"));
    EXPECT_FALSE(variables.contains(str("images")));
    // The first picture replaces the label of the dial link, the second gets a link of its own to
    // the address book. Both names are noted in "images", which did not exist before this call.
    str with_images = expand("{ssi c2d caller call.png add.png}");
    EXPECT_NE(
        with_images.find(str("<img src=\"cid:call.png\"></a><a href=\"https://pbx.example:8443/usr_adrbook.htm?")), -1);
    EXPECT_NE(with_images.find(str("&number=40&speed=&cmc=&addadrbook=Create\"><img src=\"cid:add.png\"></a>")), -1);
    EXPECT_EQ(variables[str("images")], str("call.png add.png"));
    // Without a valid account the whole command yields nothing, not even the bare number.
    variables[str("user")] = str("0");
    EXPECT_EQ(expand("{ssi c2d caller}"), str());
}

TEST(url_origin, cases) {
    // The port is always written out, 443 being added for https, while path and query are dropped.
    EXPECT_EQ(url_origin(str("https://pbx.example/remote_call.htm?x=1")), str("https://pbx.example:443"));
    EXPECT_EQ(url_origin(str("http://pbx.example:8080/a")), str("http://pbx.example:8080"));
}

}  // namespace
