// The dial-plan choice of the web pages: every loaded plan in the order of
// its file, the session's current value selected, names escaped for HTML.
#include "web/classic/dialplan_select.h"

#include <gtest/gtest.h>

#include <string>

#include "db/schema.h"
#include "provisioning/dialplans.h"
#include "web/http/web_sessions.h"

namespace {

std::string s(const str& text) { return std::string(text.view()); }

TEST(dialplan_select, plans_in_file_order_with_the_current_one_selected) {
    init_tables();
    // Name order (a"b, office, standard) differs from file order.
    load_dialplan_templates(str(R"(<dialplans default="standard">
  <plan name="Standard"><vendor pattern="snom">x</vendor></plan>
  <plan name="office"></plan>
  <plan name="a&quot;b"></plan>
  <plan name=""></plan>
</dialplans>)"));
    db_table& domains = memory_table(table_id::domains);
    int32_t domain = domains.new_row(false);
    domains.set(domain, str("default_dialplan"), str("office"), db_write::none);
    http_session session;
    session.properties[str("domain")] = str(domain, 0);

    const std::string options_office =
        "<option value=\"standard\">standard</option>\r\n"
        "<option value=\"office\" selected=\"selected\">office</option>\r\n"
        "<option value=\"a&#34;b\">a&#34;b</option>\r\n";
    const std::string options_none =
        "<option value=\"standard\">standard</option>\r\n"
        "<option value=\"office\">office</option>\r\n"
        "<option value=\"a&#34;b\">a&#34;b</option>\r\n";
    struct select_case {
        const http_session* session;
        const char* spec;
        const char* empty_label;
        std::string expected;
    } cases[] = {
        {&session, "domains:default_dialplan:domain", "",
         "<select id=\"default_dialplan\" name=\"default_dialplan\" class=\"cCombo\">" + options_office + "</select>"},
        // An untranslated empty choice has a blank label.
        {&session, "domains:default_dialplan:domain", "none",
         "<select id=\"default_dialplan\" name=\"default_dialplan\" class=\"cCombo\"><option value=\"\"></option>\r\n" +
             options_office + "</select>"},
        // No value: nothing selected.
        {&session, "domains:lang_web:domain", "",
         "<select id=\"lang_web\" name=\"lang_web\" class=\"cCombo\">" + options_none + "</select>"},
        {nullptr, "domains:default_dialplan:domain", "",
         "<select id=\"default_dialplan\" name=\"default_dialplan\" class=\"cCombo\">" + options_none + "</select>"},
        // The element's name is escaped too.
        {nullptr, "domains:a\"b", "",
         "<select id=\"a&#34;b\" name=\"a&#34;b\" class=\"cCombo\">" + options_none + "</select>"},
    };
    for (const select_case& c : cases)
        EXPECT_EQ(s(dialplan_select_html(c.session, str(c.spec), str(c.empty_label), str("en"))), c.expected)
            << c.spec << " " << c.empty_label;
}

}  // namespace
