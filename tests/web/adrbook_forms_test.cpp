// Address books and conferences of the classic forms on the account world
// ("pbx.example" with 40 and 41, "other.example"): the speed-dial rules of
// stored entries, the CSV imports of the shared and the personal book,
// the form saver of the REST list resource, and the moderator checks of
// the schedule forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "accounts/account_names.h"
#include "accounts/number_form.h"
#include "accounts/value_checks.h"
#include "core/decimal.h"
#include "core/log.h"
#include "form_world.h"
#include "web/classic/account_forms.h"
#include "web/classic/adrbook_entries.h"
#include "web/classic/adrbook_forms.h"
#include "web/classic/form_data_saving.h"

namespace {

// The times the text was logged: the log keeps a repeated line once and
// counts its repeats in a "Last message repeated N times" line, written
// when the next different line comes (a closing line is logged here).
size_t times_logged(const log_capture& log, const std::string& text) {
    log_message(log_category::general, 0, "end of case");
    size_t n = 0;
    bool last_matched = false;
    const std::string all = log.text(), repeated = "Last message repeated ";
    for (size_t at = 0, end; at < all.size(); at = end + 1) {
        end = all.find('\n', at);
        const std::string line = all.substr(at, end - at);
        if (line.find(text) != std::string::npos) {
            ++n;
            last_matched = true;
        } else if (last_matched && line.rfind(repeated, 0) == 0) {
            n += std::stoul(line.substr(repeated.size())) - 1;
        } else {
            last_matched = false;
        }
    }
    return n;
}

class adrbook_forms_test : public form_world {
protected:
    void SetUp() override {
        form_world::SetUp();
        web_page("usr_index.htm", "<html>user page</html>");
        web_page("dom_index.htm", "<html>domain page</html>");
        synced().clear();
    }
    void TearDown() override {
        account_form_services_to_install() = account_form_services();
        form_world::TearDown();
    }
    static db_table& book() { return memory_table(table_id::adrbook); }
    // An entry: its domain, owner (0: shared), number and speed dial.
    static int32_t entry(int32_t in, int32_t owner, const char* number, const char* speed) {
        return row(table_id::adrbook, {{"domain", std::to_string(in)},
                                       {"user", owner ? std::to_string(owner) : ""},
                                       {"first", "F"},
                                       {"number", number},
                                       {"speed", speed}});
    }
    static std::string cell_of(int32_t id, const char* column) { return std::string(book().get(id, str(column)).view()); }
    // The entries of the book (owner 0: shared) of the domain, as
    // "first last number display speed" in id order.
    std::vector<std::string> entries(int32_t owner, int32_t in = 0) const {
        std::vector<std::string> out;
        for (int32_t id : book().select2(str("domain"), decimal(in ? in : domain), str("user"),
                                         owner ? decimal(owner) : str()))
            out.push_back(cell_of(id, "first") + " " + cell_of(id, "name") + " " + cell_of(id, "number") + " " +
                          cell_of(id, "display_number") + " " + cell_of(id, "speed"));
        return out;
    }
    void upload(const char* page, const std::string& csv, const char* mode, bool clear = false) {
        post_params(page, {{"loadadrbook", "1"}, {"csv", csv}, {"mode", mode}, {"clear", clear ? "true" : ""}});
    }
    static std::vector<std::string>& synced() {
        static std::vector<std::string> calls;
        return calls;
    }
    void save(std::initializer_list<std::pair<const char*, std::string>> pairs, int32_t account) {
        std::map<str, str> params;
        for (const auto& [name, value] : pairs) params[str(name)] = cell(value);
        save_form_data(*c, params, decimal(domain), account ? decimal(account) : str());
    }
};

}  // namespace

// The speed-dial rules, one case per row on a fresh book: 40 and 41 hold
// personal entries, the domain shared ones; the entry saved is shared or
// 40's.
TEST_F(adrbook_forms_test, speed_dials_stay_unambiguous) {
    struct held {
        int32_t owner;  // 0 shared; 1 for 40, 2 for 41
        const char* speed;
        const char* after;
    };
    const struct {
        const char* name;
        bool shared;
        std::vector<held> before;
        const char* saved_speed;  // the saved entry's code afterwards
        size_t log_lines;
        const char* log_text;
    } cases[] = {
        {"a shared code takes it from every other entry",
         true, {{0, "5", ""}, {1, "5", ""}, {2, "5", ""}, {0, "6", "6"}}, "5", 3, "is ambiguous, erasing old entry"},
        {"a personal code under a shared one is refused",
         false, {{0, "5", "5"}, {1, "6", "6"}}, "", 1, "Speed dial 5 is already set under this domain"},
        {"a personal code moves only among the owner's entries",
         false, {{1, "5", ""}, {2, "5", "5"}}, "5", 1, "Setting speed dial number: 5 is already set, erasing old entry"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        book().delete_rows(book().select(str("domain"), decimal(domain)));
        std::vector<int32_t> ids;
        for (const held& h : k.before) ids.push_back(entry(domain, h.owner == 0 ? 0 : h.owner == 1 ? a40 : a41, "1", h.speed));
        log_capture log(log_category::webserver, 5);
        bind_session(session_level_user);
        adrbook_entry_fields fields;
        fields.number = str("+1 (555) 010-2000");
        fields.first = str("Jasmin");
        fields.speed = str("5");
        save_adrbook_entry(*c, domain, k.shared, str(), fields);
        for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(cell_of(ids[i], "speed"), k.before[i].after) << i;
        const int32_t saved = book().last();
        EXPECT_EQ(cell_of(saved, "speed"), k.saved_speed);
        EXPECT_EQ(cell_of(saved, "user"), k.shared ? "" : std::to_string(a40));
        EXPECT_EQ(cell_of(saved, "display_number"), "+1 (555) 010-2000");
        EXPECT_EQ(cell_of(saved, "number"), std::string(normalize_number(domain, str("+15550102000")).view()));
        EXPECT_EQ(times_logged(log, k.log_text), k.log_lines) << log.text();
    }
}

// Saving an entry again with its own code changes and logs nothing; an
// entry id of another domain or another owner saves nothing.
TEST_F(adrbook_forms_test, entries_saved_again_and_entries_of_others) {
    bind_session(session_level_user);
    const int32_t own = entry(domain, a40, "1", "5");
    const int32_t shared = entry(domain, 0, "2", "7");
    const int32_t theirs = entry(domain, a41, "3", "");
    const int32_t foreign = entry(other, 0, "4", "");
    log_capture log(log_category::webserver, 5);
    adrbook_entry_fields fields;
    fields.number = str("1");
    fields.first = str("Again");
    fields.speed = str("5");
    save_adrbook_entry(*c, domain, false, decimal(own), fields);
    fields.speed = str("7");
    save_adrbook_entry(*c, domain, true, decimal(shared), fields);
    EXPECT_EQ(cell_of(own, "speed"), "5");
    EXPECT_EQ(cell_of(shared, "speed"), "7");
    EXPECT_EQ(log.text().find("speed dial"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("Speed dial"), std::string::npos) << log.text();
    const int32_t last = book().last();
    for (int32_t id : {theirs, foreign, shared}) {
        fields.first = str("Changed");
        save_adrbook_entry(*c, domain, id != shared, decimal(id), fields);
        save_adrbook_entry(*c, id == foreign ? domain : other, true, decimal(id), fields);
        EXPECT_EQ(cell_of(id, "first"), id == shared ? "Again" : "F") << id;
    }
    EXPECT_EQ(book().last(), last) << "no entry made";
}

// An entry whose number or address the judge refuses (the descriptors',
// stood in for here by one refusal) stores nothing, new or old.
TEST_F(adrbook_forms_test, an_entry_of_the_wrong_form_stores_nothing) {
    bind_session(session_level_user);
    value_check_services_to_install() = {[](table_id, const str& column, const str& value) {
                                             return column == "number" && value == "abc!" ? "not_phone_number" : "";
                                         },
                                         nullptr};
    const int32_t own = entry(domain, a40, "1", "");
    const int32_t last = book().last();
    log_capture log(log_category::webserver, 2);
    adrbook_entry_fields fields;
    fields.number = str("abc!");
    fields.first = str("Changed");
    EXPECT_FALSE(save_adrbook_entry(*c, domain, false, str(), fields));
    EXPECT_FALSE(save_adrbook_entry(*c, domain, false, decimal(own), fields));
    add_adrbook_entry({{str("number"), str("abc!")}, {str("first"), str("Changed")}}, decimal(domain), decimal(a40));
    value_check_services_to_install() = {};
    EXPECT_EQ(book().last(), last) << "no entry made";
    EXPECT_EQ(cell_of(own, "first"), "F");
    EXPECT_NE(log.text().find("Address book: number refused (not_phone_number), nothing stored"), std::string::npos)
        << log.text();
}

// The imports.  The shared CSV twice, with numbers written differently,
// updates entries; records without a name or a usable number and codes
// without "*" are not stored; the personal import reads five columns;
// each "clear" empties only its own book; a user cannot import the shared
// book and a session without an account imports nothing.
TEST_F(adrbook_forms_test, shared_and_personal_imports) {
    bind_session(session_level_domain_admin);
    const std::string shared_csv =
        "Ann;;;*1\r\n"
        "Jasmin;Larsen;+1 (555) 010-2000;*5;77;+1 555 010 3000;+1 555 010 4000\r\n"
        "Jo;;5550102001;9\r\n"
        "Nobody;;--;*3\r\n";
    upload("dom_index.htm", shared_csv, "domain");
    upload("dom_index.htm", "Jasmin;Larsen;+1.555/010.20-00;;;;\n\"Jo, Jr\";;555 010 2001;*9", "domain");
    const std::string jasmin = std::string(normalize_number(domain, str("+15550102000")).view());
    const std::string jo = std::string(normalize_number(domain, str("5550102001")).view());
    EXPECT_EQ(entries(0), (std::vector<std::string>{"Jasmin Larsen " + jasmin + " +1.555/010.20-00 *5",
                                                    "Jo, Jr  " + jo + " 555 010 2001 *9"}));
    const int32_t first = *book().select2(str("domain"), decimal(domain), str("number"), str(jasmin.c_str())).begin();
    EXPECT_EQ(cell_of(first, "cmc"), "");
    EXPECT_EQ(cell_of(first, "display_mobile"), "");

    // The personal book: columns six and seven are not read.
    bind_session(session_level_user);
    upload("usr_index.htm", "Per;Son;555 010 5000;*5;12;555 010 6000;555 010 7000\nOwn;;555 010 5001;*6", "");
    const std::vector<std::string> own = entries(a40);
    ASSERT_EQ(own.size(), 2u);
    const int32_t person = *book().select2(str("user"), decimal(a40), str("first"), str("Per")).begin();
    EXPECT_EQ(cell_of(person, "speed"), "") << "the shared book holds *5";
    EXPECT_EQ(cell_of(person, "cmc"), "12");
    EXPECT_EQ(cell_of(person, "mobile"), "");
    EXPECT_EQ(own[1].substr(own[1].size() - 2), "*6");

    // A user's shared import changes nothing and logs.
    log_capture log(log_category::webserver, 3);
    upload("usr_index.htm", "Evil;;999", "domain", true);
    EXPECT_EQ(entries(0).size(), 2u);
    EXPECT_NE(log.text().find("Address book: shared import refused"), std::string::npos) << log.text();

    // Each clear keeps the other book.
    upload("usr_index.htm", "", "", true);
    EXPECT_TRUE(entries(a40).empty());
    EXPECT_EQ(entries(0).size(), 2u);
    upload("usr_index.htm", "Own;;555 010 5001", "");
    bind_session(session_level_domain_admin);
    upload("dom_index.htm", "", "domain", true);
    EXPECT_TRUE(entries(0).empty());
    EXPECT_EQ(entries(a40).size(), 1u);

    // A session without an account: no personal import, no shared clear.
    upload("dom_index.htm", "Kept;;1234", "domain");
    upload("dom_index.htm", "Lost;;5678", "", true);
    EXPECT_EQ(entries(0).size(), 1u);
    EXPECT_EQ(entries(a40).size(), 1u);
}

// The form saver as the REST list resource calls it.
TEST_F(adrbook_forms_test, the_form_saver_runs_one_form_for_the_given_account) {
    account_form_services_to_install().activesync_start = [](int32_t d, int32_t account, const str& user, const str&,
                                                             const str& address, bool, bool, const str&, const str&) {
        synced().push_back(std::to_string(d) + " " + std::to_string(account) + " " + std::string(user.view()) + " " +
                           std::string(address.view()));
    };
    set_ext(a41, "actsync_username", "anna");
    set_ext(a41, "actsync_address", "sync.example");
    set_ext(a40, "actsync_username", "forty");
    bind_session(session_level_user);  // 40's session

    // White list and a new entry together: only the marking.
    const int32_t own = entry(domain, a41, "1", "");
    const int32_t theirs = entry(domain, a40, "2", "");
    const int32_t shared = entry(domain, 0, "3", "");
    const int32_t last = book().last();
    const std::string listed = std::to_string(own) + " " + std::to_string(theirs) + " " + std::to_string(shared);
    save({{"white_list", "1"}, {"addadrbook", "1"}, {"adrbook", listed}, {"number", "9"}}, a41);
    EXPECT_EQ(cell_of(own, "type"), "white");
    EXPECT_EQ(cell_of(theirs, "type"), "") << "40's entry";
    EXPECT_EQ(cell_of(shared, "type"), "") << "the shared entry";
    EXPECT_EQ(book().last(), last) << "no entry added";
    EXPECT_EQ(cell_of(own, "number"), "1");

    // ActiveSync: nothing without an account; 41's settings in 40's session.
    save({{"activesync", "1"}}, 0);
    EXPECT_TRUE(synced().empty());
    save({{"activesync", "1"}}, a41);
    EXPECT_EQ(synced(), (std::vector<std::string>{std::to_string(domain) + " " + std::to_string(a41) +
                                                  " anna sync.example"}));

    // An entry of 40 (another account) is not written for 41; 41's own is.
    save({{"addadrbook", "1"}, {"adrbook", std::to_string(theirs)}, {"first", "Changed"}, {"number", "5"}}, a41);
    EXPECT_EQ(cell_of(theirs, "first"), "F");
    save({{"addadrbook", "1"}, {"adrbook", "0"}, {"first", "New"}, {"last", "Entry"}, {"number", "555-0100"},
          {"comment", "note"}, {"speed", "*4"}},
         a41);
    EXPECT_EQ(entries(a41).back(), "New Entry " + std::string(normalize_number(domain, str("5550100")).view()) +
                                       " 555-0100 *4");
    EXPECT_EQ(cell_of(book().last(), "comment"), "note");

    // Instant messages leave the given account out and report to the
    // connection's session; the search settings go there too.
    log_capture sip(log_category::sip, 8);
    save({{"sendim", "1"}, {"im_dest", "4*"}, {"im_msg", "hello"}}, a41);
    const std::string sent = sip.text();
    EXPECT_NE(sent.find("Sending IM from " + std::string(account_name_addr(a41).view()) + " to " +
                        std::string(account_name_addr(a40).view())),
              std::string::npos)
        << sent;
    EXPECT_EQ(sent.find("to " + std::string(account_name_addr(a41).view())), std::string::npos) << sent;
    EXPECT_EQ(c->get_session().properties[str("im_delivered")], str("0"));
    save({{"searchadrbook", "1"}, {"search", "527"}, {"maxlen", "5"}}, a41);
    EXPECT_EQ(c->get_session().properties[str("search")], str("527"));
    EXPECT_EQ(c->get_session().properties[str("maxlen")], str("5"));
}

// The schedule forms check the moderator: 41 neither deletes nor
// downloads 40's schedule (a log line for the first two, none for the
// recording); 40 gets the calendar, no recording for a PIN that is no
// number, and deletes it.
TEST_F(adrbook_forms_test, schedules_answer_only_their_moderator) {
    const int32_t room = create_user(domain, 0, {str("800")}, str("conferences"), true, false).to_int();
    const int32_t schedule = row(table_id::schedules, {{"id", std::to_string(room)},
                                                       {"moderator", std::to_string(a40)},
                                                       {"name", "Weekly"},
                                                       {"mpin", "../x"},
                                                       {"upin", "1234"},
                                                       {"start", "1700003600"},
                                                       {"end", "1700007200"}});
    const std::string id = std::to_string(schedule);
    log_capture log(log_category::app, 2);
    http_session& s = bind_session(session_level_user);
    s.properties[str("id")] = decimal(a41);
    for (const char* selector : {"sched_conf", "load_conf", "delete_conf"}) {
        sent().clear();
        post_params("usr_index.htm", {{selector, id}});
        EXPECT_NE(sent().find("user page"), std::string::npos) << selector;
    }
    const std::string refusal = "Cannot delete conference because ID does not match moderator ID";
    EXPECT_EQ(times_logged(log, refusal), 2u) << log.text();
    EXPECT_TRUE(memory_table(table_id::schedules).exists(schedule));

    c->get_session().properties[str("id")] = decimal(a40);
    sent().clear();
    post_params("usr_index.htm", {{"sched_conf", id}});
    EXPECT_NE(sent().find("Content-Type: text/calendar; method=REQUEST; charset=\"utf-8\""), std::string::npos)
        << sent();
    EXPECT_EQ(sent().find("user page"), std::string::npos);
    sent().clear();
    post_params("usr_index.htm", {{"load_conf", id}});
    EXPECT_NE(sent().find("user page"), std::string::npos) << "no recording for that PIN";
    post_params("usr_index.htm", {{"delete_conf", id}});
    EXPECT_FALSE(memory_table(table_id::schedules).exists(schedule));
}
