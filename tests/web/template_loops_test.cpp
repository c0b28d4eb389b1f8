// The loops of the page templates on a session of extension 40 of the
// account world: the call lists (25 newest first, names and numbers from
// the records, values escaped in the page), the address book (keypad
// matches, merged duplicates, the limit, the preferences), and the loops
// that yield nothing.
#include "web/classic/template_loops.h"

#include <gtest/gtest.h>

#include <string>

#include "../accounts/account_fixture.h"
#include "../log_capture.h"
#include "accounts/caller_texts.h"
#include "captured_connection.h"
#include "core/time_zone.h"
#include "web/classic/page_templates.h"
#include "web/files/translation_dictionary.h"
#include "web/http/web_sessions.h"

namespace {

// Renders small templates for a user session on a captured connection and compares the page text.
// SetUp stores dictionary texts that print one entry's values and end it with a semicolon; the
// tests fill call records and contacts, and each pass of a loop puts its entry into the session,
// from where the dictionary texts take it. Connection, sessions and dictionary are shared by the
// whole process, so they are cleared after each test.
class template_loops : public account_world {
protected:
    // The base class comes first, since bind needs its accounts; the connection must exist before
    // bind attaches the session to it. The control mutex is then held for the whole test and
    // released in TearDown.
    void SetUp() override {
        account_world::SetUp();
        translation_dictionary().clear();
        // The closing semicolon of "call" and "contact" lets the tests count entries by counting
        // semicolons.
        for (const auto& [item, text] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"call", "{name}|{number}|{time};"},
                 {"pair", "{0} <{1}>"},
                 {"contact", "{last_name},{first_name},{name},{number},{display};"}})
            store_translation(str("usr_index"), str(item), str("en"), str(text));
        c = &captured_connection(1);
        c->host = str("pbx.example");
        bind(a40);
        ctrl_run_mutex.lock("template_loops", 1);
    }
    // Clearing the connections ends the life of what c points to, so nothing may use it after
    // this.
    void TearDown() override {
        ctrl_run_mutex.unlock("template_loops", 2);
        connection_map().clear();
        session_map().clear();
        translation_dictionary().clear();
        account_world::TearDown();
    }
    // Replaces the whole session, so values left by an earlier loop are gone. Account 0 leaves the
    // "id" property out, which gives a session without an account.
    void bind(int32_t account) {
        http_session s;
        s.level = session_level_user;
        if (account != 0) s.properties[str("id")] = str(account, 0);
        s.properties[str("lang")] = str("en");
        session_map()[str("s1")] = s;
        c->set_session(str("s1"));
    }
    // Drops the output of the previous rendering first, so a test can render several times. The
    // page name has to fit the "usr_index" under which SetUp stored the texts.
    std::string page(const std::string& text) {
        c->page_output.clear();
        process_page_template(*c, str(text.data(), static_cast<int>(text.size())), str("usr_index.htm"));
        std::string out;
        for (const str& piece : c->page_output) out += text_of(piece);
        return out;
    }
    // The type may carry a limit, as in "adrbook 5". An empty match is left out of the parameters
    // altogether, and clearing them keeps the previous search from lingering.
    std::string contacts(const char* type, const char* match) {
        c->params.clear();
        if (*match) c->params[str("match")] = str(match);
        return page(std::string("{loop start ") + type + "}{lng contact}{loop end}");
    }
    // The type letter decides the list: "m" shows up under missed, "d" under dialed and "r" under
    // received.
    static int32_t call(int32_t account, const char* type, const std::string& from, const std::string& start) {
        disk_table& cdre = disk_table_of(table_id::cdre);
        const int32_t id = cdre.new_row(false);
        cdre.set(id, str("u"), str(account, 0), false);
        cdre.set(id, str("ct"), str(type), false);
        cdre.set(id, str("f"), cell(from), false);
        cdre.set(id, str("s"), cell(start), true);
        return id;
    }
    // An empty user puts the contact into the domain's book, an account number into that account's
    // personal one. The last name goes into the column "name".
    static void contact(const char* user, const char* first, const char* last, const char* number,
                        const char* display = "") {
        row(table_id::adrbook, {{"domain", std::to_string(find_domain_exact(str("pbx.example")))},
                                {"user", user},
                                {"first", first},
                                {"name", last},
                                {"number", number},
                                {"display_number", display}});
    }
    // The column is in the extensions table, whose row is found through the "id" column of the
    // account's users row.
    static void set_extension_column_of(int32_t account, const char* column, const char* value) {
        memory_table(table_id::extensions)
            .set(memory_table(table_id::users).get(account, str("id")).to_int(), str(column), str(value),
                 db_write::none);
    }
    // Points into the connection map, which owns the request; set anew by each SetUp.
    http_request* c = nullptr;
};

// The 25 newest of 30 missed calls, newest first; the other kinds and the
// other account's calls are not in the list.
TEST_F(template_loops, a_call_list_shows_the_25_newest_calls_newest_first) {
    // Caller n has the number 100 + n and calls n minutes after the base time. The rows are added
    // oldest first, so a list in plain row order would fail.
    for (int n = 1; n <= 30; ++n)
        call(a40, "m", "\"Caller " + std::to_string(n) + "\" <sip:" + std::to_string(100 + n) + "@pbx.example>",
             std::to_string(1700000000 + n * 60) + ".250");
    call(a40, "d", "<sip:999@pbx.example>", "1700000000.000");
    call(a41, "m", "<sip:998@pbx.example>", "1700000000.000");
    const std::string out = page("{loop start missed}{lng call}{loop end}");
    EXPECT_EQ(occurrences(out, ";"), call_list_entries);
    const str zone = extension_timezone(a40);
    // Caller 30 starts at 1700000000 + 30 * 60 = 1700001800. The time is formatted by the same
    // function as the page's, so the test holds in whatever zone the extension has.
    const std::string newest =
        "Caller 30|130|" + text_of(format_call_time(domain, str("1700001800.250"), zone, false, false)) + ";";
    EXPECT_EQ(out.substr(0, newest.size()), newest);
    // Callers 30 down to 6 make 25 entries, so 6 is the last one shown and 5 the first one cut.
    EXPECT_NE(out.find("Caller 6|106|"), std::string::npos);
    EXPECT_EQ(out.find("Caller 5|"), std::string::npos);
    EXPECT_EQ(out.find("999"), std::string::npos);
    EXPECT_EQ(out.find("998"), std::string::npos);
    EXPECT_EQ(text_of(c->get_session().properties[str("name")]), "Caller 6") << "the last entry's values stay";
    // This record has no display name, so the user part serves as name and number; the comparison
    // stops before the time.
    EXPECT_EQ(page("{loop start dialed}{lng call}{loop end}").substr(0, 8), "999|999|");
}

// The name is the display name, else the user part (a tel URI's number);
// values reach the page escaped both as session values and as item
// parameters; a record without caller or time gives empty values.
TEST_F(template_loops, call_entries_take_the_name_and_number_of_the_record) {
    // The time "x" is no number and must come out empty. The page shows these four records in the
    // reverse of the order in which they are added, also where two have equal times.
    call(a40, "r", "<tel:+4930123>", "x");
    call(a40, "r", "", "");
    call(a40, "r", "<sip:555@pbx.example>", "1700000000.000");
    call(a40, "r", "\"<b>\\\"x&</b>\" <sip:777@pbx.example>", "1700000000.000");
    // Prints each entry twice: through the session values in "call", and through "pair", whose {0}
    // and {1} take the name and number passed as parameters.
    const std::string out = page("{loop start received}{lng call}[[pair name number]]/{loop end}");
    const std::string time =
        text_of(format_call_time(domain, str("1700000000.000"), extension_timezone(a40), false, false));
    // Only the values are escaped: the angle brackets that belong to the text of "pair" stay as
    // they are around 777. The empty record still prints its separators.
    EXPECT_EQ(out, "&lt;b&gt;&quot;x&amp;&lt;/b&gt;|777|" + time + ";&lt;b&gt;&quot;x&amp;&lt;/b&gt; <777>/" +
                       "555|555|" + time + ";555 <555>/||; <>/+4930123|+4930123|;+4930123 <+4930123>/");
}

TEST(name_keypad_digits, letters_map_to_their_keys_and_everything_else_to_0) {
    // Each byte gives one digit, so a two-byte letter gives two zeros and "\xc3\xa9t\xc3\xa9"
    // becomes 00800. Digits in a name count as 0 as well. The row starting with "@" tests the
    // characters right beside the letter ranges.
    const std::pair<const char*, const char*> cases[] = {
        {"Jasmin", "527646"},
        {"Larsen", "527736"},
        {"Jo", "56"},
        {"9 x-Y", "00909"},
        {"@[`{\x7f", "00000"},
        {"\xc3\xa9t\xc3\xa9", "00800"},
        {"PQRSwxyz", "77779999"},
        {"", ""},
    };
    for (const auto& [name, digits] : cases) EXPECT_EQ(text_of(name_keypad_digits(str(name))), digits) << name;
}

// The keypad search, the merging of equal entries and the extensions; the
// entries in the order of last name, first name and number.
TEST_F(template_loops, the_address_book_finds_names_by_their_keypad_digits) {
    contact("", "Jasmin", "Larsen", "111", "111 d");
    contact("", "Jo", "Xu", "222");
    contact("", "", "Larsen", "");                                             // no number
    contact("", "", "", "333");                                                // no name
    contact(std::to_string(a40).c_str(), "Jasmin", "Larsen", "111", "111 d");  // the same entry again
    contact(std::to_string(a41).c_str(), "Other", "Personal", "444");          // 41's own
    contact("", "9Lives", "", "555");
    // With a name set, extension 41 itself becomes an entry, with 41 as its number.
    set_extension_column_of(a41, "first_name", "Kim");
    set_extension_column_of(a41, "display_name", "Lee");
    // Both Jasmin (527646) and Larsen (527736) begin with 527, and the contact is stored in two
    // books, yet it is listed once.
    EXPECT_EQ(contacts("adrbook", "527"), "Larsen,Jasmin,Jasmin Larsen,111,111 d;");
    // The leading 9 of 9Lives maps to 0, so this search finds it.
    EXPECT_EQ(contacts("adrbook", "0"), ",9Lives,9Lives,555,;");
    EXPECT_EQ(contacts("adrbook", "533"), "Lee,Kim,Kim Lee,41,41;") << "the extension by its last name";
    // Without a search everything with a name and a number is listed, sorted by last name, the
    // empty one first; the personal contact of 41 stays out.
    EXPECT_EQ(contacts("adrbook", ""),
              ",9Lives,9Lives,555,;Larsen,Jasmin,Jasmin Larsen,111,111 d;Lee,Kim,Kim Lee,41,41;Xu,Jo,Jo Xu,222,;");
    EXPECT_EQ(text_of(c->get_session().properties[str("last_name")]), "Xu");

    // The preferences of the extension, else of the domain.
    set_extension_column_of(a40, "include_local", "false");
    // The domain's preference applies while the extension has none: only 40's own copy of Larsen
    // is left.
    memory_table(table_id::domains).set(domain, str("adrbook_pref"), str("personal"), db_write::none);
    EXPECT_EQ(contacts("adrbook", ""), "Larsen,Jasmin,Jasmin Larsen,111,111 d;");
    set_extension_column_of(a40, "adrbook_pref", "domain");
    // The extension's own preference now overrides the domain's: 9Lives, Larsen and Xu, without
    // the local extension.
    EXPECT_EQ(occurrences(contacts("adrbook", ""), ";"), 3);
}

// "adrbook 5" shows five entries, though each book added up to five.
TEST_F(template_loops, the_address_book_shows_at_most_its_limit) {
    for (int n = 0; n < 8; ++n) {
        const std::string number = std::to_string(200 + n), name = "Name" + std::string(1, static_cast<char>('a' + n));
        // The two books differ in first name and number (200 and 2000, for example), so nothing is
        // merged and 16 entries exist.
        contact("", "Dom", name.c_str(), number.c_str());
        contact(std::to_string(a40).c_str(), "Own", name.c_str(), (number + "0").c_str());
    }
    // Keeps the extensions out, so that the counts below come from the contacts alone.
    set_extension_column_of(a40, "include_local", "false");
    EXPECT_EQ(occurrences(contacts("adrbook 5", ""), ";"), 5);
    EXPECT_EQ(occurrences(contacts("adrbook 30", ""), ";"), 16);
    EXPECT_EQ(occurrences(contacts("adrbook 0", ""), ";"), 16) << "0 is the default of 20";
    EXPECT_EQ(occurrences(contacts("adrbook 3", ""), ";"), 3);
}

TEST_F(template_loops, loops_without_a_list_yield_nothing) {
    // A contact and a call exist, so an empty result below cannot come from empty tables.
    contact("", "Jasmin", "Larsen", "111");
    call(a40, "m", "<sip:1@pbx.example>", "1700000000.000");
    bind(0);
    EXPECT_EQ(contacts("adrbook", ""), "") << "a session without an account";
    bind(attendant);
    EXPECT_EQ(contacts("adrbook", ""), "") << "an account that is no extension";
    c->set_session(str());
    log_capture log(log_category::webserver, 3);
    EXPECT_EQ(page("a{loop start missed}{lng call}{loop end}b"), "ab") << "no session";
    // A known loop without a session is no error and logs nothing; the same capture then has to
    // receive the message about the unknown type.
    EXPECT_EQ(log.text(), "");
    // A valid session again, so that the unknown type is the only reason for the empty loop. The
    // text around the loop stays.
    bind(a40);
    EXPECT_EQ(page("a{loop start history 5}x{loop end}b"), "ab");
    EXPECT_NE(log.text().find("Unknown loop type history"), std::string::npos) << log.text();
}

}  // namespace
