// The ajax answers of the classic pages on the account world: the query
// split, the name checks, the suggestions with every value escaped, the
// queue view's cache on the hand clock, the template and translation texts
// with their level and domain gates, and the translation import.
#include <gtest/gtest.h>

#include <string>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "../test_sources.h"
#include "../test_util.h"
#include "form_world.h"
#include "system/memory_report.h"
#include "web/classic/ajax_actions.h"
#include "web/classic/ajax_lookups.h"
#include "web/classic/ajax_queue_calls.h"
#include "web/classic/ajax_texts.h"
#include "web/files/archive_writer.h"
#include "web/files/data_archive.h"
#include "web/files/translation_dictionary.h"
#include "web/files/web_file_store.h"

namespace {

// Most expected bodies are compared whole against a text built on this, so the declaration and its
// line end have to match byte for byte.
const std::string prologue = "<?xml version=\"1.0\"?>\r\n";

class ajax_answers_test : public form_world {
protected:
    // The built-in files that defaults() installs outlive the fixture object, so they are reset
    // here, or a later test would still find the page and table of this one.
    void TearDown() override {
        reset_default_files_for_test();
        form_world::TearDown();
    }
    // The built-in files: the shipped "translation.txt" and a page.
    static void defaults() {
        // The table is the shipped one and its texts may change, so the tests look in it just for
        // the presence of an item and not for a wording.
        const std::string table = read_file(test_source_file("../data/web/translation.txt"));
        str error, listing;
        // The archive is written and read back in memory. A failed ASSERT leaves this helper but
        // not the test that called it, which then goes on without the built-in files.
        ASSERT_TRUE(read_data_archive(
            write_data_archive({{str("translation.txt"), str(table.data(), static_cast<int>(table.size()))},
                                {str("usr_index.htm"), str("<h1>default</h1>")}},
                               true, error),
            listing));
    }
    str d() const { return str(domain, 0); }
    // The body of the answer that the query gets ("" when nothing is sent).
    std::string ask(const std::string& query) {
        // Sent bytes pile up over requests. Without the clear, the search below would stop at the
        // blank line of an earlier answer and return that one's body. An empty result means either
        // no answer or an answer with an empty body, so tests that must tell these apart look at
        // sent() too.
        sent().clear();
        ajax_action(*c, cell(query));
        const size_t body = sent().find("\r\n\r\n");
        return body == std::string::npos ? std::string() : sent().substr(body + 4);
    }
    // The display text belongs to the alias row and not to the account, so the account's "alias"
    // cell is read first to find the row to change.
    static void alias_display(int32_t account, const char* display) {
        const int32_t alias = memory_table(table_id::users).get(account, str("alias")).to_int();
        memory_table(table_id::user_alias).set(alias, str("display"), str(display), db_write::none);
    }
    // A domain or user of 0 is stored as an empty cell. A copy with a domain and no user is the
    // domain's own copy, the kind has_domain_copy finds.
    static int32_t page_copy(const char* name, int32_t in, int32_t user, const char* content) {
        return row(table_id::webpages, {{"name", name},
                                        {"domain", in ? std::to_string(in) : ""},
                                        {"user", user ? std::to_string(user) : ""},
                                        {"content", content}});
    }
};

TEST_F(ajax_answers_test, the_query_keeps_plus_and_turns_further_equals_into_colons) {
    const std::map<str, str> v = ajax_query_values(str("action=x&a=1+2%20b&b=c=d&=gone&flag&%41=raw"));
    // The percent code becomes a space while the plus stays a plus: "1+2%20b" is read as "1+2 b",
    // so a number typed with a leading plus would keep it.
    EXPECT_EQ(std::string(v.at(str("a")).view()), "1+2 b");
    EXPECT_EQ(std::string(v.at(str("b")).view()), "c:d");
    EXPECT_EQ(v.count(str("flag")), 1u);
    EXPECT_EQ(v.count(str("%41")), 1u);  // names are taken as they come
    // The five are action, a, b, flag and %41. The pair "=gone" has no name and leaves no entry,
    // while "flag" gets one without having an equals sign.
    EXPECT_EQ(v.size(), 5u);
}

TEST_F(ajax_answers_test, name_checks) {
    const auto status = [](int code, const char* explanation, const std::string& extra = "") {
        return prologue + "<params><code>" + std::to_string(code) + "</code><explanation>" + explanation +
               "</explanation>" + extra + "</params>\r\n";
    };
    EXPECT_EQ(std::string(ajax_verify_agents(str(""), d()).view()), status(200, "Ok"));
    // Leading, doubled and trailing blanks make no empty names; an empty name looked up as an
    // agent would turn this into a 404.
    EXPECT_EQ(std::string(ajax_verify_agents(str(" 40  41 "), d()).view()), status(200, "Ok"));
    // Neither "<x>" nor 99 exists, yet the answer names just the first one that fails, in escaped
    // form.
    EXPECT_EQ(std::string(ajax_verify_agents(str("40 <x> 99"), d()).view()),
              status(404, "Not Found", "<extension>&lt;x&gt;</extension>"));
    EXPECT_EQ(std::string(ajax_verify_extension(str(" 41\t"), d()).view()), status(200, "Already Exists"));
    EXPECT_EQ(std::string(ajax_verify_extension(str("77"), d()).view()), status(404, "Not Found"));
    // A service flag must be one.
    EXPECT_EQ(std::string(ajax_verify_service_flag(str("40"), d()).view()), status(404, "Not Found"));
    // 40 exists but is of another kind, hence the 404 above. With a real flag account the same
    // check turns to 200; the ASSERT stops the test if the account could not be made.
    const int32_t flag = create_user(domain, 0, {str("70")}, str("srvflags"), true, false).to_int();
    ASSERT_NE(flag, 0);
    EXPECT_EQ(std::string(ajax_verify_service_flag(str("70"), d()).view()), status(200, "Ok"));
    // The dispatcher answers as XML with 200 "Ok".
    bind_session(session_level_domain_admin, domain);
    c->domain_id = domain;
    EXPECT_EQ(ask("action=verify_extension&extension=40"), status(200, "Already Exists"));
    EXPECT_NE(sent().find("200 Ok"), std::string::npos);
    EXPECT_NE(sent().find("text/xml"), std::string::npos);
    EXPECT_EQ(ask("action=no_such_thing"), "");
    // An unknown action sends nothing at all, not even a header. The body check above could not
    // show this, as it is empty in both cases.
    EXPECT_EQ(sent(), "");
}

TEST_F(ajax_answers_test, suggestions_escape_every_value) {
    set_ext(a40, "first_name", "Ann");
    set_ext(a40, "display_name", "<b>x</b>");
    set_ext(a41, "first_name", "Bob & Co");
    alias_display(attendant, "Main \"menu\"");
    const int32_t menu = row(table_id::attendants, {{"display", "Menu's"}});
    // The attendant now has two different texts: the alias display "Main "menu"" and, through this
    // id, the display "Menu's" of its attendants row. The answers below show which of them each
    // kind of search uses.
    memory_table(table_id::users).set(attendant, str("id"), str(menu, 0), db_write::none);
    bind_session(session_level_domain_admin, domain);
    c->domain_id = domain;
    // First name, else display, else name; any case.
    EXPECT_EQ(ask("action=search_suggest&accounts=%3Cb"),
              prologue +
                  "<ResultSet><L><N>40</N><F>Ann</F><D>&lt;b&gt;x&lt;/b&gt;</D><T>extensions</T></L>"
                  "</ResultSet>\r\n");
    EXPECT_EQ(ask("action=search_suggest&accounts=bOB"),
              prologue + "<ResultSet><L><N>41</N><F>Bob &amp; Co</F><D></D><T>extensions</T></L></ResultSet>\r\n");
    // The account search finds 60 by the text of its attendants row, not by the alias display, and
    // writes the apostrophe as an entity. An empty first name still gets its element.
    EXPECT_EQ(ask("action=search_suggest&accounts=menu"),
              prologue + "<ResultSet><L><N>60</N><F></F><D>Menu&apos;s</D><T>attendants</T></L></ResultSet>\r\n");
    // The first non-empty parameter in the table's order picks the kind.
    EXPECT_EQ(ask("action=search_suggest&extension=&autoattendant=Main&accounts=40"),
              prologue + "<ResultSet><L><N>Main &quot;menu&quot;</N></L></ResultSet>\r\n");
    // With each parameter empty no kind is picked and no list is sent, whereas the direct call
    // below with an empty text gives an empty list and not all accounts.
    EXPECT_EQ(ask("action=search_suggest&extension=&accounts="), "");
    EXPECT_EQ(std::string(ajax_suggest_accounts(str(""), d()).view()), prologue + "<ResultSet></ResultSet>\r\n");
}

TEST_F(ajax_answers_test, speed_code_eight_lists_the_star_codes) {
    for (const char* code : {"*1", "81", "*2"})
        row(table_id::adrbook, {{"domain", std::to_string(domain)}, {"speed", code}});
    // A code of another domain, which must not turn up in the lists below.
    row(table_id::adrbook, {{"domain", std::to_string(other)}, {"speed", "*9"}});
    const std::string head = prologue + "<ResultSet><L><code>Codes in Use</code></L>";
    // A lone 8 stands for the star codes: *1 and *2 are listed and 81 is left out although it
    // begins with 8. The longer text 81 is then matched as an ordinary code.
    EXPECT_EQ(std::string(ajax_suggest_speed_codes(str("8"), d()).view()),
              head + "<L><code>*1</code></L><L><code>*2</code></L></ResultSet>\r\n");
    EXPECT_EQ(std::string(ajax_suggest_speed_codes(str("81"), d()).view()),
              head + "<L><code>81</code></L></ResultSet>\r\n");
}

TEST_F(ajax_answers_test, address_book_lists_own_numbers_then_mobiles) {
    const std::string me = std::to_string(a40), in = std::to_string(domain);
    row(table_id::adrbook,
        {{"domain", in}, {"user", me}, {"first", "Eve"}, {"name", "<Smith>"}, {"number", "111"}, {"mobile", "222"}});
    row(table_id::adrbook, {{"domain", in}, {"user", me}, {"first", "Al"}, {"name", "Evans"}, {"number", "333"}});
    // The same first name in 41's book; 444 must stay out of 40's suggestions.
    row(table_id::adrbook, {{"domain", in}, {"user", std::to_string(a41)}, {"first", "Eve"}, {"number", "444"}});
    // The lines go entry by entry: Eve's number 111, her mobile 222, then 333 of Al, who is found
    // by the last name and has no mobile to add. Case does not matter, as "ev" finds both.
    EXPECT_EQ(std::string(ajax_suggest_address_book(str("ev"), d(), str(a40, 0)).view()),
              prologue +
                  "<ResultSet><L><N>111</N><F>Eve</F><D>&lt;Smith&gt;</D></L>"
                  "<L><N>222</N><F>Eve</F><D>&lt;Smith&gt;</D></L>"
                  "<L><N>333</N><F>Al</F><D>Evans</D></L></ResultSet>\r\n");
}

TEST_F(ajax_answers_test, user_id_and_kind_by_name) {
    EXPECT_EQ(std::string(ajax_get_user_id(d(), str("41")).view()), std::to_string(a41));
    EXPECT_EQ(std::string(ajax_get_user_type(d(), str("60")).view()), "attendants");
    // An unknown name gives an empty text, not a zero id.
    EXPECT_EQ(std::string(ajax_get_user_id(d(), str("99")).view()), "");
}

TEST_F(ajax_answers_test, queue_view_is_kept_five_seconds_per_queue) {
    http_session& s = bind_session(session_level_user);
    s.properties[str("queue")] = str("0");
    // A session whose queue is 0 gets no rows, and the cache counts below show that it left no
    // entry either.
    EXPECT_EQ(ask("action=acd_calls&c=C&r=R&w=W"), "");
    s.properties[str("queue")] = str("9001");
    const std::string first = ask("action=acd_calls&c=C&r=R&w=W");
    EXPECT_EQ(first.rfind(prologue + "<ResultSet><Calls>", 0), 0u) << first;
    EXPECT_EQ(std::string(ajax_acd_calls_cached().view()), "1");
    EXPECT_EQ(std::string(ajax_acd_agents_cached().view()), "0");
    const uint64_t start = hand_clock_ns;
    hand_clock_ns = start + 1000000000;
    // One second later the query asks for other labels but gets the first text unchanged. This
    // shows that the answer came from the cache and that the labels are not part of its key.
    EXPECT_EQ(ask("action=acd_calls&c=X&r=Y&w=Z"), first);
    // A render replaces the entry once less than half a second is left.
    hand_clock_ns = start + 4600000000;
    EXPECT_EQ(ask("action=acd_calls"), first);  // the queue is empty: same rows
    // At 4.6 seconds 0.4 of the five are left, so the view is rendered again. The count stays at 1
    // because the new text takes the place of the old entry for the queue.
    EXPECT_EQ(std::string(ajax_acd_calls_cached().view()), "1");
    // The clock is shared by the tests, so it is put back to where it stood.
    hand_clock_ns = start;
}

TEST_F(ajax_answers_test, template_texts_by_level_and_domain) {
    page_copy("usr_index.htm", domain, 0, "<h1>ours</h1>");
    page_copy("usr_index.htm", other, 0, "<h1>theirs</h1>");
    const auto content = [](const std::string& text) {
        return prologue + "<resultSet><content>" + text + "</content></resultSet>\r\n";
    };
    defaults();
    http_session& admin = bind_session(session_level_domain_admin, domain);
    const str page("usr_index.htm");
    EXPECT_EQ(std::string(ajax_load_template(d(), str(), page, false, admin, false).view()),
              content("&lt;h1&gt;ours&lt;/h1&gt;"));
    // Another domain, the system's copy and another domain's user: empty.
    EXPECT_EQ(std::string(ajax_load_template(str(other, 0), str(), page, false, admin, false).view()), "");
    EXPECT_EQ(std::string(ajax_load_template(str("0"), str(), page, false, admin, false).view()), "");
    EXPECT_EQ(std::string(ajax_load_template(d(), str(o40, 0), page, false, admin, false).view()), "");
    // A remove of another domain's copy deletes nothing.
    EXPECT_EQ(std::string(ajax_load_template(str(other, 0), str(), page, true, admin, true).view()), "");
    // The refused call and a remove that had worked could both give an empty text, so the row
    // itself is checked.
    EXPECT_TRUE(has_domain_copy(page, other));
    // Through the dispatcher: a cross-site remove deletes nothing, one of
    // the own site deletes the copy and shows the default.
    c->domain_id = domain;
    c->request = str("GET /ajax.htm HTTP/1.1\r\nSec-Fetch-Site: cross-site\r\n\r\n");
    // The answer is not looked at; what counts is the copy that remains. The second request below
    // has the same query and differs just in the Sec-Fetch-Site header.
    ask("action=load_template&page=usr_index.htm&default=true&remove=true");
    EXPECT_TRUE(has_domain_copy(page, domain));
    c->request = str("GET /ajax.htm HTTP/1.1\r\nSec-Fetch-Site: same-origin\r\n\r\n");
    const std::string shown = ask("action=load_template&page=usr_index.htm&default=true&remove=true");
    EXPECT_FALSE(has_domain_copy(page, domain));
    // With the domain's copy gone the text comes from the built-in page that defaults() installed.
    EXPECT_EQ(shown, content("&lt;h1&gt;default&lt;/h1&gt;"));
    // A user gets nothing; the system administrator reads any domain.
    http_session& user = bind_session(session_level_user, domain);
    EXPECT_EQ(std::string(ajax_load_template(d(), str(), page, false, user, false).view()), "");
    http_session& system = bind_session(session_level_system_admin);
    EXPECT_EQ(std::string(ajax_load_template(str(other, 0), str(), page, false, system, false).view()),
              content("&lt;h1&gt;theirs&lt;/h1&gt;"));
}

TEST_F(ajax_answers_test, translation_lines_of_a_page) {
    // An empty first cell continues the file above, so intro and short belong to usr_index. The
    // quoted cell holds a real tab and doubled quotes and reads as: a, tab, tab & "quote". The
    // last row has no item name.
    store_system_file(str("translation.txt"),
                      str("file\titem\ten\tde\n"
                          "usr_index\ttitle\tHome\tStart\n"
                          "\tintro\t\"a\ttab & \"\"quote\"\"\"\tEin <b>\n"
                          "\tshort\tOnly\n"
                          "reg_index\ttitle\tSystem\tAnlage\n"
                          "\t\tno item\tkein\n"),
                      access_tier::super_admin);
    // "short" has no German cell and is listed with an empty text; the English one does not step
    // in.
    EXPECT_EQ(std::string(ajax_load_translation(str("usr_index"), false, str("de")).view()),
              prologue +
                  "<resultSet><content>title: Start\r\nintro: Ein &lt;b&gt;\r\nshort: \r\n"
                  "</content></resultSet>\r\n");
    EXPECT_EQ(std::string(ajax_load_translation(str("usr_index"), false, str("en")).view()),
              prologue +
                  "<resultSet><content>title: Home\r\nintro: a\ttab &amp; &quot;quote&quot;\r\n"
                  "short: Only\r\n</content></resultSet>\r\n");
    {
        log_capture log(log_category::webserver, 5);
        EXPECT_EQ(std::string(ajax_load_translation(str("usr_index"), false, str("fr")).view()), "");
        EXPECT_NE(log.text().find("Language fr not found in dictionary"), std::string::npos);
    }
    // The built-in table is English.
    defaults();
    EXPECT_NE(std::string(ajax_load_translation(str("reg_index"), true, str("en")).view()).find("title: "),
              std::string::npos);
    // Its row serves system administrators: a domain administrator is
    // refused before the lines are read.
    bind_session(session_level_system_admin);
    EXPECT_NE(ask("action=load_translation&page=usr_index&lang=de").find("title: "), std::string::npos);
    bind_session(session_level_domain_admin, domain);
    EXPECT_EQ(ask("action=load_translation&page=usr_index&lang=de"), "");
    // A refusal and a missing answer both give an empty body, so the status line is checked to
    // show that the request was really answered with a refusal.
    EXPECT_EQ(sent().substr(0, sent().find("\r\n")), " 403 Forbidden") << sent();
}

TEST_F(ajax_answers_test, translation_import_takes_the_first_colon) {
    // Lines may end in CR LF, LF or a lone CR. Blanks around a text are cut, one leading colon is
    // skipped before the name is read, and a line without a colon becomes an item with an empty
    // text.
    import_translation_lines(str("title:  Start  \r\nintro: a: b\n\n:lead: x\rbare line\r\n:\n"), str("usr_index"),
                             str("de"));
    translation_files& de = translation_dictionary()[str("de")];
    EXPECT_EQ(std::string(de[str("usr_index")][str("title")].view()), "Start");
    EXPECT_EQ(std::string(de[str("usr_index")][str("intro")].view()), "a: b");
    EXPECT_EQ(std::string(de[str("usr_index")][str("lead")].view()), "x");
    // The count comes before the read below, because operator[] would itself create a missing item
    // and so hide that it was not imported.
    EXPECT_EQ(de[str("usr_index")].count(str("bare line")), 1u);
    EXPECT_EQ(std::string(de[str("usr_index")][str("bare line")].view()), "");
    // The four are title, intro, lead and bare line; the empty line and the lone colon added
    // nothing.
    EXPECT_EQ(de[str("usr_index")].size(), 4u);
}

}  // namespace

// Every action as each session level, against the tiers written here apart
// from the actions' rows: a level below an action's tier is answered 403
// with an empty body before the action runs, one at or above it never is.
TEST_F(ajax_answers_test, every_action_serves_its_tier_and_refuses_the_levels_below) {
    const struct {
        const char* query;
        int32_t lowest;  // a session level
    } expected[] = {
        {"action=verify_agents&accounts=40", session_level_user},
        {"action=verify_extension&extension=40", session_level_user},
        {"action=verify_service_flag&service_flag=40", session_level_user},
        {"action=search_suggest&extension=4", session_level_user},
        {"action=acd_calls", session_level_user},
        {"action=csta&cmd=MakeCall", session_level_user},
        {"action=get_user_id&user=40", session_level_user},
        {"action=get_user_type&user=40", session_level_user},
        {"action=load_template&page=usr_index.htm", session_level_domain_admin},
        {"action=load_translation&page=usr_index&lang=en", session_level_system_admin},
    };
    c->domain_id = domain;
    // Counting the refusals guards the loops themselves: if the range of levels shrank or ran
    // empty, the checks inside would still pass, but the sum of 13 would not be reached.
    int refused = 0;
    for (const auto& e : expected)
        for (int32_t level = session_level_super_admin; level <= session_level_none; ++level) {
            // The session is bound anew for each level, so no right of the level before carries
            // over.
            bind_session(level, domain);
            const std::string body = ask(e.query);
            const bool forbidden = sent().find(" 403 Forbidden\r\n") != std::string::npos;
            // A smaller number means more rights. For load_template the levels up to domain
            // administrator are served, and the user and the session without a level are refused.
            if (level <= e.lowest) {
                // Being let through is all that is asserted here; the action may still answer
                // nothing, as acd_calls does without a queue.
                EXPECT_FALSE(forbidden) << e.query << " as level " << level;
            } else {
                EXPECT_TRUE(forbidden) << e.query << " as level " << level;
                EXPECT_EQ(body, "") << e.query;
                ++refused;
            }
        }
    // The eight users' actions 1 each, load_template 2, load_translation 3.
    EXPECT_EQ(refused, 8 * 1 + 2 + 3);
}
