// The browser client's system resources on the world of rest_fixture.h:
// page texts by item, file templates with their first copy's original,
// the visibility facts by caller, the style sheet's rules, the language
// lists, dictionary entries (time-zone items), help links and the
// translation edit mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/deflate/inflate.h"
#include "core/setting_list.h"
#include "db/schema.h"
#include "rest/client_visibility.h"
#include "rest/kept_lists.h"
#include "rest/system_languages.h"
#include "rest/system_page_texts.h"
#include "rest_fixture.h"
#include "system/process.h"
#include "system/registry.h"
#include "web/files/translation_dictionary.h"
#include "web/files/web_file_store.h"

namespace {

// Each helper calls one handler directly on the fixture's connection and returns the queued answer
// as one string: status, content type and body, parted by single spaces. The routes' access check
// is therefore not run by these helpers; tests that need a refusal go through route() or
// route_answer() instead.
class browser_client_texts : public rest_world {
protected:
    // The base comes first, as the lines after it use its connection and domain. The dictionary
    // outlives a single test, so it is emptied here and again in TearDown: a text left behind
    // would show up as an additional member in the answers that are compared whole.
    void SetUp() override {
        rest_world::SetUp();
        translation_dictionary().clear();
        c->domain_id = domain;
        // The defaults of a new installation.
        for (int index : {setting_ani_dom_admin, setting_trunk_dom_admin, setting_dp_dom_admin, setting_ac_dom_admin,
                          setting_sms_default_enabled})
            setting(index, "true");
        for (int index : {setting_languages_audio, setting_languages_tones, setting_languages_web})
            setting(index, "en");
    }
    void TearDown() override {
        translation_dictionary().clear();
        rest_world::TearDown();
    }
    void as_system_admin() { bind_session(session_level_system_admin, 0, 0); }
    void as_domain_admin() { bind_session(session_level_domain_admin, 0, domain); }
    // Always asks with GET and as whoever bind_session named last, so the same query can be
    // repeated for several callers. The POST case calls the handler itself.
    std::string visibility(const std::string& query) {
        rest_system_visibility(*c, str("GET"), cell(query));
        return queued_answer();
    }
    std::string css() {
        rest_system_css(*c, str("GET"));
        return queued_answer();
    }
    std::string localization(const char* language) {
        rest_system_localization(*c, str("GET"), str(), str(language));
        return queued_answer();
    }
    std::string dict(const char* method, const char* language, const char* file, const char* item,
                     const std::string& body = "") {
        rest_system_dict(*c, str(method), cell(body), str(language), str(file), str(item));
        return queued_answer();
    }
    // Looks into the dictionary itself, so that a write is checked without relying on the
    // handler's own GET. The order here is language, file, item, while store_translation takes
    // file, item, language.
    static std::string dictionary_text(const char* language, const char* file, const char* item) {
        return std::string(translation_dictionary()[str(language)][str(file)][str(item)].view());
    }
};

// The head of a successful JSON answer, 21 characters with the closing space. Its size also serves
// as the offset at which the body starts.
const std::string json = "200 application/json ";

}  // namespace

// Members per item in path order and ids in byte order, English where the
// language lacks a text, "g#copyright" the setting, an item with a further
// word named whole, and no items: {}.
TEST_F(browser_client_texts, page_texts_by_item) {
    // "b" is stored before "a" so that the expected order can only come from sorting. "x" has no
    // English text and must not appear even when German is asked for: the English texts decide
    // which ids are listed.
    store_translation(str("index"), str("b"), str("en"), str("Bee"));
    store_translation(str("index"), str("a"), str("en"), str("Ay"));
    store_translation(str("index"), str("b"), str("de"), str("Bienen"));
    store_translation(str("index"), str("x"), str("de"), str("only German"));
    store_translation(str("g"), str("copyright"), str("en"), str("dictionary text"));
    setting(setting_app_copyright, "(c) Example");
    auto translation = [&](const char* language, std::list<str> items, const char* method = "GET") {
        rest_system_translation(*c, str(method), str(), str(language), items);
        return queued_answer();
    };
    EXPECT_EQ(translation("de", {str("index.htm"), str("g")}),
              json + R"({"index.htm#a":"Ay","index.htm#b":"Bienen","g#copyright":"(c) Example"})");
    EXPECT_EQ(translation("de", {str("index.htm x")}), json + R"({"index.htm x#a":"Ay","index.htm x#b":"Bienen"})");
    // A quote in the item does not stop the lookup under "index"; in the member name it has to be
    // escaped, or the answer would not be valid JSON.
    EXPECT_EQ(translation("en", {str("index.htm\"")}), json + R"({"index.htm\"#a":"Ay","index.htm\"#b":"Bee"})");
    EXPECT_EQ(translation("de", {}), json + "{}");
    EXPECT_EQ(translation("de", {str("g")}, "DELETE"), "404  ");
}

// The answers are kept: a text or the copyright setting changed gives the
// new answer at once, and the deflated answer (made once) inflates to the
// plain one.
TEST_F(browser_client_texts, kept_page_texts_follow_every_change) {
    store_translation(str("index"), str("a"), str("en"), str("Ay"));
    store_translation(str("g"), str("copyright"), str("en"), str("dictionary text"));
    setting(setting_app_copyright, "(c) One");
    auto translation = [&] {
        rest_system_translation(*c, str("GET"), str(), str("de"), {str("index.htm"), str("g")});
        return queued_answer();
    };
    const std::string first = translation();
    EXPECT_EQ(translation(), first);
    // Until now "a" had only its English text, so the answer already kept for German must give way
    // to "Ah".
    store_translation(str("index"), str("a"), str("de"), str("Ah"));
    EXPECT_EQ(translation(), json + R"({"index.htm#a":"Ah","g#copyright":"(c) One"})");
    setting(setting_app_copyright, "(c) Two");
    const std::string plain = translation();
    EXPECT_EQ(plain, json + R"({"index.htm#a":"Ah","g#copyright":"(c) Two"})");
    // An English text alone must also renew the kept German answer, because German falls back to
    // it. The 600 equal characters give deflate something to shrink.
    store_translation(str("index"), str("b"), str("en"), std::string(600, 'x').c_str());
    const std::string longer = translation();
    // Stays set on the connection, so both requests that follow get the deflated form.
    c->accept_encoding = str("deflate");
    const std::string deflated = translation();
    inflate_stream stream;
    inflate_init(stream);
    // Built from pointer and length because deflated data may contain zero bytes, at which a plain
    // C string would end. The head is not compressed and is left out.
    const str body(deflated.data() + json.size(), static_cast<int>(deflated.size() - json.size()));
    EXPECT_EQ(json + std::string(zlib_inflate(stream, body).view()), longer);
    EXPECT_EQ(translation(), deflated);
}

// The system administrator reads and replaces a file; the first copy keeps
// the built-in text as its original, a second leaves it; a domain
// administrator is refused by the routes.
TEST_F(browser_client_texts, file_templates) {
    as_system_admin();
    const std::string built_in = std::string(get_default_file(str("pnp.xml"), 0).view());
    rest_system_pagedefault(*c, str("GET"), str(), str("pnp.xml"));
    const std::string answer = queued_answer();
    // Only the head, the opening quote and the length are compared. The 2 counts the quotes around
    // the text, so the sum holds only while no character of the file is lengthened by escaping.
    EXPECT_EQ(answer.substr(0, json.size() + 1), json + "\"");
    EXPECT_EQ(answer.size(), json.size() + 2 + built_in.size()) << "the built-in text, unescaped here";
    // Two writes are needed: the first has to save the built-in text as the original, and the
    // second must not replace that with "first". The body is a JSON string, hence the quotes in
    // the format.
    for (const char* text : {"first", "second"}) {
        rest_system_pagetemplate(*c, str("PUT"), str("\"%s\"", format_arg_cstr(text)), str("pnp.xml"));
        EXPECT_EQ(queued_answer(), json + "{}");
        rest_system_pagetemplate(*c, str("GET"), str(), str("pnp.xml"));
        EXPECT_EQ(queued_answer(), json + "\"" + text + "\"");
    }
    db_table& pages = memory_table(table_id::webpages);
    // Empty domain and user pick the row that belongs to neither, which is where the system
    // administrator's template is stored.
    const int32_t row = pages.find3(str("name"), str("pnp.xml"), str("domain"), str(), str("user"), str());
    EXPECT_EQ(std::string(pages.get(row, str("original")).view()), built_in);
    // A body that is JSON but not a string is still answered with {}, and it leaves the content of
    // the same row empty.
    rest_system_pagetemplate(*c, str("POST"), str("{\"not\":\"text\"}"), str("pnp.xml"));
    EXPECT_EQ(queued_answer(), json + "{}");
    EXPECT_EQ(std::string(pages.get(row, str("content")).view()), "");
    rest_system_pagetemplate(*c, str("DELETE"), str(), str("pnp.xml"));
    EXPECT_EQ(queued_answer(), "404  ");
    // The rows' tier refuses a domain administrator before either handler
    // runs.
    as_domain_admin();
    rest_route_observer = nullptr;
    for (const char* path : {"/rest/system/pagetemplate/pnp.xml", "/rest/system/pagedefault/pnp.xml"})
        EXPECT_EQ(route(path, "GET"), "HTTP/1.1 403 Permission Denied") << path;
}

// What each caller learns.
TEST_F(browser_client_texts, visibility_by_caller) {
    db_table& domains = memory_table(table_id::domains);
    // The first entry spells out std::pair so that the element type of the list can be deduced;
    // the bare braces after it then convert to it. "yes" is deliberate: "lastdigits" is expected
    // as false, while "true" in "spamreject" gives true.
    for (const auto& [column, value] : {std::pair{"mb_pinsize", "6"}, {"country_code", "1"}, {"area_code", "212"},
                                        {"spamreject", "true"}, {"lastdigits", "yes"}})
        domains.set(domain, str(column), str(value), db_write::none);
    // Tells the two administrators apart below: the system administrator is still answered true,
    // the domain administrator gets the setting's own value "false".
    setting(setting_trunk_dom_admin, "false");
    // The part every caller gets, even one without a session. The expectations below append to it
    // what the caller may learn in addition.
    const std::string head = json + "{\"version\":\"" + product_version() + "\",\"password_policy\":\"medium\"";
    const std::string numbers = R"(,"pinlength":6,"country":"1","area":"212","spamreject":true,"lastdigits":false)";
    EXPECT_EQ(visibility(""), head + "}");
    EXPECT_EQ(visibility("domain=pbx.example&user=40"), head + ",\"pinlength\":6}") << "no credentials";
    as_system_admin();
    // Here the four permissions are JSON booleans; the domain administrator further down gets them
    // as quoted strings, and "lang" after them instead of before. The comparison is of text, so
    // both details count.
    EXPECT_EQ(visibility(""), head + R"(,"lang":"en","ani_dom_admin":true,"trunk_dom_admin":true,)"
                                     R"("dp_dom_admin":true,"ac_dom_admin":true})");
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(visibility("domain=pbx.example&user=40"), head + numbers + R"(,"lang":"en"})");
    as_domain_admin();
    EXPECT_EQ(visibility("domain=pbx.example"), head + numbers + R"(,"ani_dom_admin":"true","trunk_dom_admin":"false",)"
                                                                 R"("dp_dom_admin":"true","ac_dom_admin":"true","lang":"en"})");
    // A session of another domain learns no more about pbx.example than a caller without
    // credentials: just the PIN length. For an unknown domain that length is 0.
    bind_session(session_level_user, o40, other);
    EXPECT_EQ(visibility("domain=pbx.example&user=40"), head + ",\"pinlength\":6}");
    EXPECT_EQ(visibility("domain=nowhere.example"), head + ",\"pinlength\":0}");
    log_capture log(log_category::webserver, 4);
    rest_system_visibility(*c, str("POST"), str());
    EXPECT_EQ(queued_answer(), "404  ");
    EXPECT_NE(log.text().find("REST: Unsupported call"), std::string::npos);
}

// The rules in their order, by settings and caller.
TEST_F(browser_client_texts, style_sheet_rules) {
    // A rule hides whatever carries its class, so a feature is visible when its rule is missing
    // from the sheet. The searches for npos below therefore check that something is shown.
    auto rule = [](const char* name) { return std::string(".pbx-") + name + "{display:none !important}\n"; };
    bind_session(session_level_user, a40, domain);
    std::string sheet = css();
    EXPECT_EQ(sheet.substr(0, 13), "200 text/css ");
    EXPECT_EQ(sheet, "200 text/css " + rule("router") + rule("iop") + rule("sys-admin") + rule("super-admin") +
                         rule("billing") + rule("counterpath") + rule("zoiper") + rule("cpe") + rule("sms-local"))
        << "the defaults, two domains";
    // Asked again with nothing changed: the kept sheet, not made again.
    const int64_t made = kept_lists_made();
    EXPECT_EQ(css(), sheet);
    EXPECT_EQ(kept_lists_made(), made);
    // Together these seven changes add the rules email-local, change-iac, perm-sip-pass,
    // dp-dom-admin and sms, and take away billing and zoiper. As a sheet was kept just before, an
    // outdated one would fail here too.
    setting(setting_email_global, "true");
    setting(setting_usr_change_iac, "false");
    setting(setting_perm_sip_pass, "false");
    setting(setting_dp_dom_admin, "false");
    setting(setting_billing_setup, "x");
    setting(setting_provenabled8, "true");
    memory_table(table_id::domains).set(domain, str("sms_enabled"), str("false"), db_write::none);
    EXPECT_EQ(css(), "200 text/css " + rule("router") + rule("iop") + rule("email-local") + rule("change-iac") +
                         rule("perm-sip-pass") + rule("sys-admin") + rule("dp-dom-admin") + rule("super-admin") +
                         rule("counterpath") + rule("cpe") + rule("sms") + rule("sms-local"));
    // With "domain" neither sms nor sms-local is hidden, so a search for the bare "sms" covers
    // both rules.
    memory_table(table_id::domains).set(domain, str("sms_enabled"), str("domain"), db_write::none);
    sheet = css();
    EXPECT_EQ(sheet.find("sms"), std::string::npos) << sheet;
    // The dp-dom-admin setting is still "false", yet its rule must be gone: it does not apply to
    // the system administrator. super-admin stays hidden until the session has that level.
    as_system_admin();
    sheet = css();
    EXPECT_EQ(sheet.find("sys-admin"), std::string::npos) << sheet;
    EXPECT_EQ(sheet.find("dp-dom-admin"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find(rule("super-admin")), std::string::npos) << sheet;
    bind_session(session_level_super_admin, 0, 0);
    EXPECT_EQ(css().find("super-admin"), std::string::npos);
}

// The language lists: the built-in IVR codes sorted with the setting's,
// empty codes only in the plain IVR list, repeated web codes kept.
TEST_F(browser_client_texts, language_lists) {
    // "en" is both a built-in code and the setting's value, and is listed once.
    const std::string ivr = R"("ivr":["ar","au","ca","de","en","fi","fr","gr","jp","pt","uk"])";
    // 28 is the length of the tone and web part with its commas, up to where the zones begin. It
    // has to change along with the codes expected there.
    EXPECT_EQ(localization("").substr(0, json.size() + 1 + ivr.size() + 28),
              json + "{" + ivr + R"(,"tone":["en"],"web":["en"],)");
    // The two spaces enclose an empty code, which sorts to the front, while "xx" lands after "uk".
    setting(setting_languages_audio, "en  xx");
    setting(setting_languages_web, "de de fr");
    // The name of a language is stored in file "g" with the code as its item.
    store_translation(str("g"), str("de"), str("en"), str("German"));
    store_translation(str("g"), str("de"), str("fr"), str("allemand"));
    std::string plain = localization("");
    EXPECT_NE(plain.find(R"("ivr":["","ar",)"), std::string::npos) << plain;
    EXPECT_NE(plain.find(R"("uk","xx"],"tone":["en"],"web":["de","de","fr"],"zones":[)"), std::string::npos) << plain;
    // With a language given, each code becomes an object holding its name in that language. The
    // empty code appears as {"":""}, and codes without a text, such as "fr" here, get an empty
    // name.
    std::string named = localization("fr");
    EXPECT_NE(named.find(R"("ivr":[{"":""},{"ar":""},{"au":""},{"ca":""},{"de":"allemand"},)"), std::string::npos)
        << named;
    EXPECT_NE(named.find(R"("web":[{"de":"allemand"},{"de":"allemand"},{"fr":""}],)"), std::string::npos) << named;
    rest_system_localization(*c, str("DELETE"), str(), str());
    EXPECT_EQ(queued_answer(), "404  ");
}

// Dictionary entries: time-zone items, the two write forms, the item list
// of the session, and the refusal of a domain administrator.
TEST_F(browser_client_texts, dictionary_entries) {
    as_system_admin();
    // Two entries that differ only in case show which one a read picks: "timezones.xml" turns the
    // item into upper case and finds "upper", plain "timezones" takes it as given and finds
    // "lower". The write below stores "gmt+2" as "GMT+2" even without the extension.
    store_translation(str("timezones"), str("GMT+1"), str("de"), str("upper"));
    store_translation(str("timezones"), str("gmt+1"), str("de"), str("lower"));
    EXPECT_EQ(dict("GET", "de", "timezones.xml", "gmt+1"), json + "\"upper\"");
    EXPECT_EQ(dict("GET", "de", "timezones", "gmt+1"), json + "\"lower\"");
    EXPECT_EQ(dict("PUT", "de", "timezones", "gmt+2", "\"zwei\""), json + "{}");
    EXPECT_EQ(dictionary_text("de", "timezones", "GMT+2"), "zwei");
    // An empty file name stands for "g".
    EXPECT_EQ(dict("PUT", "de", "", "hello", "\"Hallo\""), json + "{}");
    EXPECT_EQ(dictionary_text("de", "g", "hello"), "Hallo");
    // The second write form has everything in the body and nothing in the path. The file loses its
    // extension, so the text lands under "index"; the additional member "keep" does no harm.
    EXPECT_EQ(dict("POST", "", "", "", R"({"file":"index.htm","item":"z","lang":"de","content":"Zett","keep":true})"),
              json + "{}");
    EXPECT_EQ(dictionary_text("de", "index", "z"), "Zett");
    // Without file and item, GET returns this session property as it stands, as JSON and not as a
    // quoted string.
    c->get_session().properties[str("itemlist")] = str(R"([{"item":"a"}])");
    EXPECT_EQ(dict("GET", "de", "", ""), json + R"([{"item":"a"}])");
    EXPECT_EQ(dict("DELETE", "de", "", "x"), "404  ");
    as_domain_admin();
    log_capture log(log_category::webserver, 9);
    for (const char* method : {"GET", "DELETE"})
        EXPECT_EQ(route_answer("/rest/system/dict/de/g/hello", method), "HTTP/1.1 403 Permission Denied") << method;
    // DELETE is a method the handler does not support, so a log without that word indicates that
    // the refusal came before the handler ran.
    EXPECT_EQ(log.text().find("Unsupported"), std::string::npos) << log.text();
}

// Help links in the given order, "#" first; the edit mode's switch.
TEST_F(browser_client_texts, help_links_and_the_edit_mode) {
    rest_system_help(*c, str("GET"), str(), str("en"), {str("a"), str("b"), str("a")});
    const std::string help = queued_answer();
    // The second "a" is searched from one past the first, or the same place would be found again.
    const size_t hash = help.find("{\"#\":"), a = help.find(",\"a\":"), b = help.find(",\"b\":"),
                 again = help.find(",\"a\":", a + 1);
    EXPECT_EQ(hash, json.size()) << help;
    // A missing "b" needs no test of its own: it would be npos, and "again > b" could not hold.
    EXPECT_TRUE(a != std::string::npos && b > a && again > b && again != std::string::npos) << help;
    rest_system_help(*c, str("DELETE"), str(), str("en"), {str("a")});
    EXPECT_EQ(queued_answer(), "404  ");

    as_system_admin();
    auto langedit = [&](const char* method, const std::string& body) {
        rest_system_langedit(*c, str(method), cell(body), str());
        return queued_answer();
    };
    // Just the string "true" is shown to switch the mode on. Both writes answer true whatever the
    // outcome, so the state has to be read back with GET.
    EXPECT_EQ(langedit("PUT", R"({"editmode":"true"})"), json + "true");
    EXPECT_EQ(langedit("GET", ""), json + "true");
    EXPECT_EQ(langedit("POST", R"({"editmode":true})"), json + "true");
    EXPECT_EQ(langedit("GET", ""), json + "false") << "a boolean switches it off";
    // Switched on in another language, the lists of its missing texts are
    // written.
    c->get_session().properties[str("lang")] = str("de");
    EXPECT_EQ(langedit("PUT", R"({"editmode":"true"})"), json + "true");
    for (const char* file :
         {"missing-all-de.sql", "missing-all-de.csv", "missing-user-de.sql", "missing-user-de.csv"}) {
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
        // The lists are written to the working directory. They are removed so that a later run
        // cannot pass on files left from this one.
        std::filesystem::remove(file);
    }
    log_capture log(log_category::webserver, 4);
    EXPECT_EQ(langedit("DELETE", ""), "404  ");
    EXPECT_NE(log.text().find("REST: Unsupported call"), std::string::npos);
    as_domain_admin();
    EXPECT_EQ(route_answer("/rest/system/langedit", "GET"), "HTTP/1.1 403 Permission Denied");
}
