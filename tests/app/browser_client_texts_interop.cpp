// The browser client's system resources against the server program over
// verified HTTPS with curl, the dictionary holding a German test copy
// ("dict.json" of the system): page texts by item with the English
// fallback and the copyright setting, file templates for the system
// administrator only, the visibility facts of each caller, the style
// sheet of one domain with the alias "localhost" and then of two, by SMS
// mode and caller, translated time zones, dictionary entries of time
// zones, help links in order,
// the translation edit mode, and the methods the resources refuse.
#include <gtest/gtest.h>

#include <string>

#include "rest_over_https.h"
#include "web/files/web_file_store.h"

namespace {

const char german_dictionary[] =
    R"({"en":{"index":{"a":"Ay","b":"Bee"}},)"
    R"x("de":{"index":{"a":"Ah"},"g":{"cell":"Handy"},)x"
    R"x("timezones":{"GMT+1":"MEZ","gmt+1":"klein","EUROPE/BERLIN":"Berlin (MEZ)"}}})x";

// 40 signs in with "web40", "boss" administers the domain, "ops" is a
// system administrator of table "admins"; the domain has the alias
// "localhost", its SMS mode is "domain", and the German copy of the
// dictionary is stored.
void text_rows(int32_t domain, int32_t a40, int32_t) {
    set_extension_column(a40, "web_pass", "web40");
    add_admin_row("boss", domain, "boss-pw");
    add_admin_row("ops", 0, "ops-pw");
    db_table& aliases = memory_table(table_id::domain_alias);
    const int32_t alias = aliases.new_row(false);
    aliases.set(alias, str("domain"), str(domain, 0), db_write::none);
    aliases.set(alias, str("name"), str("localhost"), db_write::notify);
    memory_table(table_id::domains).set(domain, str("sms_enabled"), str("domain"), db_write::notify);
    store_system_file(str("dict.json"), str(german_dictionary), access_tier::super_admin);
}

class browser_client_texts : public rest_over_https {
protected:
    std::string content_type(const std::string& who, const std::string& path) const {
        return run_command(curl(who) + "-o /dev/null -w '%{content_type}' " + url(path));
    }
};

bool text_has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(browser_client_texts, over_curl_with_a_german_dictionary) {
    ASSERT_NO_FATAL_FAILURE(start_server("browser_client_texts", text_rows, "<log_event_webserver>4</log_event_webserver>"));
    ASSERT_EQ(log_in_super("super").size(), 22u);
    ASSERT_EQ(log_in("ops", "ops", "ops-pw").size(), 22u);
    ASSERT_EQ(log_in("boss", "boss@pbx.example", "boss-pw").size(), 22u);
    ASSERT_EQ(log_in("u40", "40@pbx.example", "web40").size(), 22u);

    // Page texts.
    const std::string texts = as("none", "GET", "/rest/system/translation/de/index.htm,g");
    EXPECT_EQ(texts.rfind(R"({"index.htm#a":"Ah","index.htm#b":"Bee",)", 0), 0u) << texts;
    EXPECT_TRUE(text_has(texts, R"("g#cell":"Handy")")) << texts;
    EXPECT_TRUE(text_has(texts, R"("g#copyright":"Copyright &copy; {0} The calvorn authors")")) << texts;
    EXPECT_EQ(as("none", "GET", "/rest/system/translation/de/index.htm%20x"),
              R"({"index.htm x#a":"Ah","index.htm x#b":"Bee"})");

    // File templates.
    EXPECT_EQ(as("ops", "PUT", "/rest/system/pagetemplate/note.txt", "\"Our \\\"note\\\"\""), "{}");
    EXPECT_EQ(as("ops", "GET", "/rest/system/pagetemplate/note.txt"), "\"Our \\\"note\\\"\"");
    EXPECT_TRUE(text_has(as("ops", "GET", "/rest/system/pagedefault/pnp.xml"), "<")) << "the built-in text";
    EXPECT_EQ(status("boss", "GET", "/rest/system/pagetemplate/note.txt"), "403 0");
    EXPECT_EQ(status("boss", "GET", "/rest/system/pagedefault/pnp.xml"), "403 0");

    // Visibility by caller.
    const std::string plain = as("none", "GET", "/rest/system/visibility");
    EXPECT_EQ(plain.rfind("{\"version\":\"", 0), 0u) << plain;
    EXPECT_EQ(plain.substr(plain.find("\",\"password_policy\"")), "\",\"password_policy\":\"medium\"}") << plain;
    const std::string system = as("ops", "GET", "/rest/system/visibility");
    EXPECT_TRUE(text_has(system, R"(,"lang":")") && text_has(system, R"("ani_dom_admin":true,"trunk_dom_admin":true,)"
                                                                     R"("dp_dom_admin":true,"ac_dom_admin":true})"))
        << system;
    const std::string own = as("u40", "GET", "/rest/system/visibility?domain=pbx.example&user=40");
    for (const char* member : {"\"pinlength\":", "\"country\":", "\"area\":", "\"spamreject\":false",
                               "\"lastdigits\":false", "\"lang\":"})
        EXPECT_TRUE(text_has(own, member)) << member << " " << own;
    EXPECT_FALSE(text_has(own, "dom_admin")) << own;
    EXPECT_TRUE(text_has(as("boss", "GET", "/rest/system/visibility?domain=pbx.example"), R"("ani_dom_admin":"true")"));

    // The style sheet: one domain with "localhost", SMS mode "domain".
    EXPECT_EQ(content_type("u40", "/rest/system/css"), "text/css");
    std::string sheet = as("u40", "GET", "/rest/system/css");
    EXPECT_FALSE(text_has(sheet, ".pbx-cpe")) << sheet;
    EXPECT_FALSE(text_has(sheet, ".pbx-sms")) << sheet;
    EXPECT_TRUE(text_has(sheet, ".pbx-sys-admin{display:none !important}\n")) << sheet;
    EXPECT_TRUE(text_has(as("ops", "GET", "/rest/system/css"), ".pbx-super-admin{display:none !important}\n"));
    EXPECT_FALSE(text_has(as("super", "GET", "/rest/system/css"), ".pbx-super-admin"));
    ASSERT_EQ(as("super", "POST", "/rest/system/domains", "[\"b.example\"]"), "\"ok\"");
    as("super", "POST", "/rest/domain/pbx.example/settings", R"({"sms_enabled":"false"})");
    sheet = as("u40", "GET", "/rest/system/css");
    EXPECT_TRUE(text_has(sheet, ".pbx-cpe{display:none !important}\n")) << sheet;
    EXPECT_TRUE(text_has(sheet, ".pbx-sms{display:none !important}\n.pbx-sms-local{display:none !important}\n"))
        << sheet;

    // Zones translated, or described by the zone table.
    const std::string zones = as("none", "GET", "/rest/system/localization/de");
    EXPECT_TRUE(text_has(zones, R"x({"Europe/Berlin":"Berlin (MEZ)"})x")) << zones.substr(0, 2000);
    EXPECT_TRUE(text_has(zones, R"({"Africa/Accra":"Ghana"})")) << zones.substr(0, 2000);

    // Dictionary entries, help links and the edit mode.
    EXPECT_EQ(as("ops", "GET", "/rest/system/dict/de/timezones.xml/gmt+1"), "\"MEZ\"");
    EXPECT_EQ(as("ops", "GET", "/rest/system/dict/de/timezones/gmt+1"), "\"klein\"");
    EXPECT_EQ(status("boss", "GET", "/rest/system/dict/de/timezones.xml/gmt+1"), "403 0");
    const std::string help = as("none", "GET", "/rest/system/help/en/a,,b,a");
    const size_t a = help.find(",\"a\":"), b = help.find(",\"b\":");
    EXPECT_EQ(help.rfind("{\"#\":", 0), 0u) << help;
    EXPECT_TRUE(a != std::string::npos && b > a && help.find(",\"a\":", b) != std::string::npos) << help;
    EXPECT_EQ(as("ops", "PUT", "/rest/system/langedit", R"({"editmode":"true"})"), "true");
    EXPECT_EQ(as("ops", "GET", "/rest/system/langedit"), "true");
    EXPECT_EQ(as("ops", "POST", "/rest/system/langedit", R"({"editmode":true})"), "true");
    EXPECT_EQ(as("ops", "GET", "/rest/system/langedit"), "false");

    // The methods the resources refuse; the dictionary's changes are the
    // super administrator's, refused to ops before the resource.
    for (const char* path : {"/rest/system/localization", "/rest/system/help/en/a", "/rest/system/langedit"})
        EXPECT_EQ(status("ops", "DELETE", path), "404 0") << path;
    EXPECT_EQ(status("ops", "DELETE", "/rest/system/dict/de/x"), "403 0");
    EXPECT_EQ(status("super", "DELETE", "/rest/system/dict/de/x"), "404 0");
    EXPECT_GE(server.log_count_within("REST: Unsupported call", 5), 1);
}
