// The page template processor on a connection of the account world
// (domain "pbx.example" with extension 40): the markers and their modes in
// a table of cases, item parameters, session values (escaped, never
// expanded again), includes with their depth bound, the version and
// domain markers, the edit mode with its lists, and the reply status that
// stops everything.
#include "web/classic/page_templates.h"

#include <gtest/gtest.h>

#include <string>

#include "../accounts/account_fixture.h"
#include "../log_capture.h"
#include "captured_connection.h"
#include "system/process.h"
#include "web/classic/parsed_templates.h"
#include "web/files/archive_writer.h"
#include "web/files/data_archive.h"
#include "web/files/translation_dictionary.h"
#include "web/files/web_version_tags.h"
#include "web/http/static_files.h"
#include "web/http/web_sessions.h"

namespace {

class page_templates : public account_world {
protected:
    void SetUp() override {
        account_world::SetUp();
        translation_dictionary().clear();
        web_versions() = web_version_tags();
        str error, listing;
        ASSERT_TRUE(read_data_archive(write_data_archive({{str("a.txt"), str("a")}}, true, error), listing));
        for (const auto& [file, item, text] : std::initializer_list<std::tuple<const char*, const char*, const char*>>{
                 {"index", "title", "Home"},
                 {"index", "hello", "Hello {name}"},
                 {"index", "quoted", "Say \"hi\" to {name}"},
                 {"index", "welcome", "Welcome {0}, you have {1} calls"},
                 {"index", "markup", "<b>bold</b>"},
                 {"index", "odd", "} {name}"},
                 {"index", "self", "[{loop}]"},
                 {"index", "two", "{name} and {count}"},
                 {"inc", "title", "Included"},
                 {"g", "save", "Save"}})
            store_translation(str(file), str(item), str("en"), str(text));
        sent().clear();
        c = &captured_connection(1);
        c->reply_protocol = str("HTTP/1.1");
        c->host = str("pbx.example");
        ctrl_run_mutex.lock("page_templates", 1);
    }
    void TearDown() override {
        ctrl_run_mutex.unlock("page_templates", 2);
        connection_map().clear();
        session_map().clear();
        translation_dictionary().clear();
        web_versions() = web_version_tags();
        account_world::TearDown();
    }
    // A session of extension 40 with these properties.
    void bind(std::initializer_list<std::pair<const char*, const char*>> properties) {
        http_session s;
        s.level = session_level_user;
        s.properties[str("id")] = str(a40, 0);
        s.properties[str("domain")] = str(domain, 0);
        s.properties[str("lang")] = str("en");
        for (const auto& [name, value] : properties) s.properties[str(name)] = str(value);
        session_map()[str("s1")] = s;
        c->set_session(str("s1"));
    }
    std::string expand(const std::string& text, const char* page = "index.htm") {
        c->page_output.clear();
        process_page_template(*c, str(text.data(), static_cast<int>(text.size())), str(page));
        std::string out;
        for (const str& piece : c->page_output) out += text_of(piece);
        return out;
    }
    // The super administrator's copy, which every tier sees.
    static void copy(const char* name, const char* content) {
        db_table& t = memory_table(table_id::webpages);
        int row = t.new_row(false);
        t.set(row, str("name"), str(name), db_write::none);
        t.set(row, str("content"), str(content), db_write::none);
        t.set(row, str("tier"), str("0"), db_write::none);
    }
    http_request* c = nullptr;
};

struct marker_case {
    const char* what;
    const char* text;
    const char* out;
};

TEST_F(page_templates, markers_and_modes) {
    bind({{"name", "Ann <b>&"}, {"count", "3"}, {"loop", "{loop}"}, {"q", "x\"y"}});
    const marker_case cases[] = {
        {"no marker", "plain {text} [here] ]] {lnx} {loop x}", "plain {text} [here] ]] {lnx} {loop x}"},
        {"a translated text", "<h1>{lng title}</h1>", "<h1>Home</h1>"},
        {"blanks around the item", "{lng \t title \r\n}", "Home"},
        {"the character after {lng is skipped", "{lngtitle}", ""},
        {"the empty item", "{lng}", ""},
        {"an unclosed {lng", "a {lng title b [[save]]", "a {lng title b [[save]]"},
        {"session values XML-escaped", "{lng hello}", "Hello Ann &lt;b&gt;&amp;"},
        {"the dictionary's mark-up stays", "{lng markup}", "<b>bold</b>"},
        {"JSON mode", "{lng *hello}", "Hello Ann <b>&"},
        {"quoted mode without edit mode", "{lng $title}", "Home"},
        {"$* is quoted mode with the item *title", "{lng $*title}", ""},
        {"a first } before the first {", "{lng odd}", "} {name}"},
        {"a value that names itself", "{lng self}", "[{loop}]"},
        {"two values", "{lng two}", "Ann &lt;b&gt;&amp; and 3"},
        {"a bracket item", "[[save]]", "Save"},
        {"a bracket item with blanks", "[[ \tsave\n ]]", "Save"},
        {"item parameters, escaped", "[[welcome name count]]", "Welcome Ann &lt;b&gt;&amp;, you have 3 calls"},
        {"a parameter without placeholder stops", "[[title name]]", "Home"},
        {"a missing item", "[[missing]]", ""},
        {"an unclosed [[", "x [[save] ]", "x [[save] ]"},
        {"another domain setting", "[[#domain name]]", ""},
        {"an unknown loop", "a{loop start history}b{loop end}c", "ac"},
        {"an unclosed loop", "a {loop start missed} b", "a {loop start missed} b"},
        {"a loop without end", "a {loop start missed}x{loop end", "a {loop start missed}x{loop end"},
        {"a missing include", "a[[#file nowhere.htm]]b", "ab"},
    };
    for (const marker_case& k : cases) EXPECT_EQ(expand(k.text), k.out) << k.what;
    // JSON mode escapes every double quote once, the text's and the value's.
    bind({{"name", "x\"y"}});
    EXPECT_EQ(expand("{lng *quoted}"), "Say \\\"hi\\\" to x\\\"y");
    EXPECT_EQ(expand("{lng quoted}"), "Say \"hi\" to x&quot;y");
}

// A page, with its markers and includes, is written into one piece.
TEST_F(page_templates, a_page_is_one_piece) {
    copy("inc.htm", "({lng title}/[[save]])");
    for (const char* text : {"<p>{x} [y] and more</p>", "a[[save]]b", "a[[#file inc.htm]]b{lng title}"}) {
        expand(text);
        EXPECT_EQ(c->page_output.size(), 1u) << text;
    }
}

TEST_F(page_templates, build_and_domain_markers) {
    memory_table(table_id::domains).set(domain, str("google_signin_id"), str("client-7"), db_write::none);
    EXPECT_EQ(expand("[[#domain google_signin_id]]"), "client-7");
    c->host = str("nowhere.example");
    EXPECT_EQ(expand("[[#domain google_signin_id]]"), "");
    EXPECT_EQ(expand("[[#version date]]|[[#version time]]|[[#version os]]|[[#version other]]"),
              std::string(build_date()) + "|" + build_time() + "|" + build_platform() + "|" + product_version());
}

// The account's tag, else the domain's, else the system's.
TEST_F(page_templates, the_version_marker_reads_the_tag_of_the_nearest_level) {
    bind({});
    EXPECT_EQ(expand("[[#version]]"), text_of(build_tag()));
    bump_system_web_version(str("logo"));
    EXPECT_EQ(expand("[[#version]]"), text_of(system_web_version()));
    bump_domain_web_version(domain, str("logo"));
    EXPECT_EQ(expand("[[#version]]"), text_of(domain_web_version(domain)));
    bump_account_web_version(a40, domain, str("picture"));
    EXPECT_EQ(expand("[[#version]]"), text_of(account_web_version(a40)));
    c->set_session(str());
    EXPECT_EQ(expand("[[#version]]"), text_of(system_web_version())) << "no session: no account or domain";
}

// Includes get their own page file key; one that includes itself stops at
// the depth bound with a log line, and the pages around it go on.
TEST_F(page_templates, includes_expand_in_place_up_to_the_depth_bound) {
    copy("inc.htm", "({lng title}/[[save]])");
    EXPECT_EQ(expand("a[[#file inc.htm]]b"), "a(Included/Save)b");
    copy("self.htm", "x[[#file self.htm]]y");
    log_capture log(log_category::webserver, 3);
    const std::string nested = std::string(include_depth_limit + 1, 'x') + std::string(include_depth_limit + 1, 'y');
    EXPECT_EQ(expand("[[#file self.htm]]"), nested.substr(1, nested.size() - 2));
    EXPECT_NE(log.text().find("Include depth exceeded at self.htm"), std::string::npos) << log.text();
    EXPECT_EQ(expand("[[#file inc.htm]]"), "(Included/Save)") << "the bound is per include chain";
}

// A page is parsed once and kept while its text stays the same, its items'
// texts once per language while the dictionary stays the same: a changed
// file, a stored text (also one that a page's own file now holds instead of
// "g"), a change through the dictionary itself and another text under the
// same name all show on the next expansion.
TEST_F(page_templates, kept_pages_follow_their_files_and_the_dictionary) {
    copy("inc.htm", "({lng title}/[[save]])");
    EXPECT_EQ(expand("[[#file inc.htm]]"), "(Included/Save)");
    db_table& pages = memory_table(table_id::webpages);
    pages.set(pages.find(str("name"), str("inc.htm")), str("content"), str("[{lng title}]"), db_write::none);
    EXPECT_EQ(expand("[[#file inc.htm]]"), "[Included]");
    EXPECT_EQ(expand("[[save]]"), "Save");
    store_translation(str("index"), str("save"), str("en"), str("Keep"));
    EXPECT_EQ(expand("[[save]]"), "Keep");
    translation_dictionary()[str("en")][str("index")][str("save")] = str("Store");
    EXPECT_EQ(expand("[[save]]"), "Store");
    EXPECT_EQ(expand("<{lng title}>"), "<Home>");
    EXPECT_EQ(expand("[{lng title}]"), "[Home]");
    // The page includes another text under its own name, which replaces the
    // kept form of the page being expanded.
    copy("index.htm", "({lng title})");
    EXPECT_EQ(expand("a[[#file index.htm]]b{lng title}"), "a(Home)bHome");
    // More names than are kept: each still expands right.
    for (int32_t n = 0; n <= kept_templates_limit; ++n) {
        const std::string name = "p" + std::to_string(n) + ".htm";
        ASSERT_EQ(expand("<[[save]]>", name.c_str()), "<Save>") << name;
    }
    EXPECT_EQ(expand("<[[save]]>", "p0.htm"), "<Save>");
}

TEST_F(page_templates, a_reply_status_other_than_200_appends_nothing) {
    c->status = 403;
    EXPECT_EQ(expand("text [[save]] more"), "");
    EXPECT_TRUE(c->page_output.empty());
}

// The language of a connection without a session is `language_web`.
TEST_F(page_templates, items_take_the_sessions_language_else_the_systems) {
    store_translation(str("index"), str("title"), str("de"), str("Start"));
    setting(setting_language_web, "de");
    EXPECT_EQ(expand("{lng title}"), "Start");
    bind({{"lang", ""}});
    EXPECT_EQ(expand("{lng title}"), "Home") << "a session without language: English";
    bind({{"lang", "de"}});
    EXPECT_EQ(expand("{lng title} [[save]]"), "Start Save");
}

// Edit mode: the edit link (item and page name escaped), the quoted items'
// list, the bracket items' list with a placeholder for a missing text, and
// the page's item list that the static-file server writes.
TEST_F(page_templates, edit_mode_marks_every_item) {
    bind({{"editmode", "true"}});
    EXPECT_EQ(expand("{lng title}", "o'k.htm"),
              "<b class=\"lng-text\" id=\"lng-title\"></b> <a href=\"#lng-title\" class=\"lng-edit\" "
              "data-text=\"lng-title\" data-page=\"o&#39;k.htm\">Edit</a>");
    EXPECT_EQ(expand("{lng $title}{lng $inc#title}"), "Home (title)Included (inc#title)");
    EXPECT_EQ(text_of(c->get_session().properties[str("quoteditems")]),
              R"({"id":"title","text":"Home","file":"index"},{"id":"title","text":"Included","file":"inc"})");
    c->edit_items.clear();
    EXPECT_EQ(expand("[[save]] [[missing]]"), "Save [missing]");
    ASSERT_EQ(c->edit_items.size(), 2u);
    EXPECT_EQ(text_of(c->edit_items[1].first) + "/" + text_of(c->edit_items[1].second), "index/missing");

    // The list names each item's page file key, whose text is the content.
    static_file_services_to_install().process_page_template = process_page_template;
    store_translation(str("edit.v2"), str("title"), str("en"), str("Edited"));
    copy("edit.v2.htm", "<!DOCTYPE html>[[title]][[inc#title]]");
    sent().clear();
    c->serve_file(str("edit.v2.htm"), str(), 0, 0);
    static_file_services_to_install() = static_file_services();
    EXPECT_EQ(text_of(c->get_session().properties[str("itemlist")]),
              R"([{"item":"title","file":"edit.v2","content":"Edited"},)"
              R"({"item":"inc#title","file":"edit.v2","content":"Included"}])");
}

TEST(item_parameters, placeholders_take_the_named_properties_in_order) {
    translation_dictionary().clear();
    store_translation(str("p"), str("w"), str("en"), str("Welcome {0}, you have {1} calls {0}"));
    const std::map<str, str> properties{{str("name"), str("Ann")}, {str("count"), str("<3>")}};
    EXPECT_EQ(
        text_of(expand_item_parameters(str("p"), str("w  name   count"), str("en"), properties, inserted_values::raw)),
        "Welcome Ann, you have <3> calls {0}");
    EXPECT_EQ(text_of(expand_item_parameters(str("p"), str("w name count"), str("en"), properties,
                                             inserted_values::xml_escaped)),
              "Welcome Ann, you have &lt;3&gt; calls {0}");
    EXPECT_EQ(text_of(expand_item_parameters(str("p"), str("w missing"), str("en"), properties, inserted_values::raw)),
              "Welcome , you have {1} calls {0}");
    translation_dictionary().clear();
}

}  // namespace
