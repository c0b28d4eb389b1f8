// Users' address books and call histories over verified HTTPS with curl,
// against the server program with two baresip phones: 41 (answering by
// hand, so a call to it stays unanswered) and 42 (answering by itself).
// Extension 40 holds the permission "adrbook", 43 prefers its personal
// entries; "other.example" has an address book of its own.  The merged
// list with its filter and paging, categories, entries by id, the rights on
// shared and personal entries, the lists that a change drops (also by the
// star code that puts the last caller into the address book), and the
// history of real calls with its marks.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "accounts/domain_creation.h"
#include "accounts/number_form.h"
#include "core/clock.h"
#include "core/json.h"
#include "rest_over_https.h"

namespace {

const std::string pbx = "/rest/user/";

int32_t book_row(int32_t domain, int32_t owner, std::initializer_list<std::pair<const char*, std::string>> cells) {
    db_table& book = memory_table(table_id::adrbook);
    int32_t row = book.new_row(false);
    book.set(row, str("domain"), str(domain, 0), db_write::none);
    book.set(row, str("user"), owner ? str(owner, 0) : str(), db_write::none);
    for (const auto& [column, value] : cells) book.set(row, str(column), str(value.c_str()), db_write::none);
    book.write_row(row, true);
    return row;
}

// The rows are written in this order, so their ids are known: 1 "Anna", 2
// 42's "Secret", 3 41's "Own", 4 "Foreign" of "other.example", then 30
// shared entries "Entry".
void address_book_rows(int32_t domain, int32_t a40, int32_t a41) {
    add_admin_row("chief", domain, "chief-pw");
    int32_t a42 = real_call_extension(domain, "42", "secret42");
    int32_t a43 = real_call_extension(domain, "43", "secret43");
    for (auto [account, password] : {std::pair{a40, "web-40"}, {a41, "web-41"}, {a42, "web-42"}, {a43, "web-43"}})
        set_extension_column(account, "web_pass", password);
    set_extension_column(a43, "adrbook_pref", "personal");
    set_extension_column(a42, "first_name", "Carla");
    set_extension_column(a42, "display_name", "Caller");
    db_table& groups = memory_table(table_id::groups);
    int32_t group = groups.new_row(false);
    groups.set(group, str("domain"), str(domain, 0), db_write::notify);
    db_table& members = memory_table(table_id::group_members);
    int32_t member = members.new_row(false);
    members.set(member, str("ref"), str(group, 0), db_write::none);
    members.set(member, str("user"), str(a40, 0), db_write::notify);
    db_table& rights = memory_table(table_id::group_permissions);
    int32_t right = rights.new_row(false);
    rights.set(right, str("ref"), str(group, 0), db_write::none);
    rights.set(right, str("name"), str("adrbook"), db_write::notify);

    book_row(domain, 0, {{"first", "Anna"}, {"category", "Friends"}});
    book_row(domain, a42, {{"first", "Secret"}, {"category", "Hidden"}});
    book_row(domain, a41, {{"first", "Own"}, {"category", "Family"},
                           {"number", std::string(normalize_number(domain, str("+49 30 1234-5")).view())}});
    create_domain({str("other.example")});
    book_row(find_domain_exact(str("other.example")), 0, {{"first", "Foreign"}});
    for (int i = 0; i < 30; ++i) book_row(domain, 0, {{"first", "Entry" + std::to_string(10 + i)}});
    // A missed call of 41 from two days ago.
    disk_table& records = disk_table_of(table_id::cdre);
    int32_t old = records.new_row(false);
    records.set(old, str("u"), str(a41, 0), false);
    records.set(old, str("ct"), str("m"), false);
    records.set(old, str("f"), str("\"Old\" <sip:49@pbx.example>"), false);
    records.set(old, str("s"), format_seconds_ms(now_ms() - 2 * 86400 * 1000ULL), true);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class address_books : public rest_over_https {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_server("address_books", address_book_rows)); }
    // 41's history once it shows `total` records (ten seconds at most).
    json_value history_with(int total) {
        std::string out;
        for (int n = 0; n < 100; ++n) {
            out = as("u41", "GET", pbx + "41@pbx.example/history");
            if (json_value(str(out.c_str())).get_int(str("total")) == total) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return json_value(str(out.c_str()));
    }
    static std::string member(const json_value& item, const char* name) {
        return std::string(item.get_string(str(name)).view());
    }
};

}  // namespace

TEST_F(address_books, users_keep_their_address_books_and_read_the_history_of_their_calls) {
    if (baresip_modules_dir().empty()) GTEST_FAIL() << "baresip is not installed";
    for (const char* user : {"40", "41", "42", "43"})
        ASSERT_EQ(log_in(std::string("u") + user, std::string(user) + "@pbx.example", std::string("web-") + user).size(),
                  22u);
    ASSERT_EQ(log_in("chief", "chief@pbx.example", "chief-pw").size(), 22u);
    const std::string b41 = pbx + "41@pbx.example/adrbook", b42 = pbx + "42@pbx.example/adrbook";
    const std::string b40 = pbx + "40@pbx.example/adrbook", b43 = pbx + "43@pbx.example/adrbook";

    // The list: filter, paging, categories; 30 + 3 shared and own entries
    // and 5 extensions.
    std::string anna = as("u41", "GET", b41 + "?filter=ann");
    EXPECT_TRUE(has(anna, R"({"total":1,"data":[{"id":1,"number":"","mobile":"","fax":"","first":"Anna")")) << anna;
    EXPECT_TRUE(has(anna, R"("write":false)")) << anna;
    EXPECT_EQ(as("u41", "GET", b41 + "?page=0"), as("u41", "GET", b41 + "?page=1"));
    json_value first(str(as("u41", "GET", b41 + "?size=0").c_str()));
    EXPECT_EQ(first.get_int(str("total")), 36);
    EXPECT_EQ(first.get_array(str("data")).items().size(), 25u);
    EXPECT_EQ(as("u41", "GET", b41 + "?categories=1&id=1"), R"(["Family","","Friends"])");
    EXPECT_EQ(as("chief", "GET", b41 + "?filter=foreign"), R"({"total":0,"data":[]})");

    // The preference "personal": no shared entries, only own categories.
    EXPECT_EQ(status("u43", "GET", b43 + "?id=1"), "404 0");
    EXPECT_GE(server.log_count_within("REST: Unsupported call for user addressbook", 10), 1);
    EXPECT_EQ(as("u43", "GET", b43 + "?categories=1"), "[]");

    // Other users' entries and other domains' rows.
    for (const char* refused : {"2", "4"}) EXPECT_EQ(status("u41", "GET", b41 + "?id=" + refused), "404 0") << refused;
    EXPECT_EQ(status("u41", "POST", b41 + "?id=2", R"({"first":"Mine"})"), "403 0");
    EXPECT_EQ(status("u41", "GET", b42), "403 0");

    // With the permission 40 changes 42's entry, and 42's cached list
    // shows it.
    EXPECT_TRUE(has(as("u42", "GET", b42 + "?filter=secret"), R"("first":"Secret")"));
    EXPECT_TRUE(has(as("u40", "GET", b40 + "?id=1"), R"("write":true)"));
    EXPECT_EQ(as("u40", "POST", b40 + "?id=2", R"({"first":"Changed"})"), "2");
    std::string changed = as("u42", "GET", b42 + "?filter=changed");
    EXPECT_TRUE(has(changed, R"({"total":1,"data":[{"id":2,)")) << changed;

    // Own entries: found by the normalised number, member types, deletion.
    EXPECT_EQ(as("u41", "POST", b41, R"({"number":"+49 30 1234-5","name":"Lee","speed":7,"dnc":true})"), "3");
    std::string own = as("u41", "GET", b41 + "?id=3");
    EXPECT_TRUE(has(own, R"("name":"Lee")")) << own;
    EXPECT_TRUE(has(own, R"("speed":"","type":"","dnc":true,"write":true)")) << own;
    EXPECT_EQ(as("u41", "POST", b41 + "?id=3", R"({"dnc":"false","speed":"5"})"), "3");
    EXPECT_TRUE(has(as("u41", "GET", b41 + "?id=3"), R"("speed":"5","type":"","dnc":true)"));
    const std::string extra = as("u41", "POST", b41, R"({"first":"Temporary"})");
    EXPECT_TRUE(has(as("u41", "GET", b41 + "?filter=temporary"), "\"total\":1,"));
    EXPECT_EQ(as("u41", "DELETE", b41 + "?id=" + extra), "true");
    EXPECT_EQ(as("u41", "GET", b41 + "?filter=temporary"), R"({"total":0,"data":[]})");

    // The history of real calls: 42 calls 41 and gives up; 41 puts the last
    // caller into its address book with the star code; 41 calls 42, which
    // answers.
    peer_process phone41, phone42;
    ASSERT_NO_FATAL_FAILURE(start_phone(phone41, 0, "41", "manual", 180, "", true, 0, 3));
    ASSERT_NO_FATAL_FAILURE(start_phone(phone42, 1, "42", "auto", 180, "", true, 0, 3));
    phone_console console41(console_port(0)), console42(console_port(1));
    json_value old = history_with(1);
    EXPECT_EQ(old.get_int(str("missed")), 0) << "a missed call of two days ago";
    const std::string old_id = std::to_string(old.get_array(str("data")).items().at(0).get_int(str("id")));
    EXPECT_EQ(as("u41", "POST", pbx + "41@pbx.example/history?id=" + old_id, R"({"deleted":"1"})"), "true");

    const std::string h41 = pbx + "41@pbx.example/history";
    console42.send("/dial sip:41@pbx.example\n");
    ASSERT_TRUE(file_holds(phone_log("41"), "Incoming call", 10)) << case_file_text(phone_log("41")) << case_file_text(phone_log("42"));
    console42.send("/hangup\n");
    json_value missed = history_with(1);
    ASSERT_EQ(missed.get_int(str("missed")), 1) << server.call_lines();
    const json_value& in = missed.get_array(str("data")).items().at(0);
    EXPECT_EQ(member(in, "from"), "\"Carla Caller\" <sip:42@pbx.example>");
    EXPECT_EQ(member(in, "from-number"), "42");
    EXPECT_EQ(member(in, "from-name"), "Carla Caller");
    const std::string missed_id = std::to_string(in.get_int(str("id")));
    // The filter: a part of From or To, case-sensitive.
    for (const char* filter : {"Carla", "Caller", "42@pbx"})
        EXPECT_TRUE(has(as("u41", "GET", h41 + "?filter=" + filter), "\"total\":1,")) << filter;
    for (const char* filter : {"carla", "Nobody"})
        EXPECT_TRUE(has(as("u41", "GET", h41 + "?filter=" + filter), "\"total\":0,")) << filter;

    // The star code takes the last caller into 41's address book, and 41's
    // cached list shows it at once.
    EXPECT_EQ(as("u41", "GET", b41 + "?number=42"), "");
    console41.send("/dial sip:*91@pbx.example\n");
    std::string listed;
    for (int n = 0; n < 100 && !has(listed = as("u41", "GET", b41 + "?filter=42"), "\"total\":2,"); ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(has(listed, R"("number":"42","mobile":"","fax":"")")) << listed << server.call_lines();
    EXPECT_TRUE(has(listed, R"("type":"white")")) << listed;
    console41.send("/hangup\n");
    const size_t at = listed.find("{\"id\":");
    ASSERT_NE(at, std::string::npos) << listed;
    const std::string entry = std::to_string(std::atoi(listed.c_str() + at + 6));
    EXPECT_EQ(as("u41", "POST", b41 + "?id=" + entry, R"({"first":"Colleague"})"), entry);

    // 41 calls 42, which answers: two records, newest first, one missed.
    const int established = text_count(case_file_text(phone_log("41")), "Call established");
    console41.send("/dial sip:42@pbx.example\n");
    for (int n = 0; n < 100 && text_count(case_file_text(phone_log("41")), "Call established") == established; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GT(text_count(case_file_text(phone_log("41")), "Call established"), established) << case_file_text(phone_log("41")) << case_file_text(phone_log("42"));
    console41.send("/hangup\n");
    json_value calls = history_with(2);
    EXPECT_EQ(calls.get_int(str("total")), 2) << server.call_lines();
    EXPECT_EQ(calls.get_int(str("missed")), 1);
    EXPECT_EQ(calls.get_int(str("missedspan")), 86400);
    const auto& items = calls.get_array(str("data")).items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(has(member(items.at(0), "to"), "sip:42@pbx.example")) << member(items.at(0), "to");
    EXPECT_EQ(std::to_string(items.at(1).get_int(str("id"))), missed_id);
    // "from-name": now the name of 41's own entry for 42's number.
    EXPECT_EQ(member(items.at(1), "from-name"), "Colleague");

    // Marks: read, deleted; another account's record stays; 403 for others.
    EXPECT_EQ(as("u41", "POST", h41 + "?id=" + missed_id, R"({"read":"1"})"), "true");
    EXPECT_EQ(history_with(2).get_int(str("missed")), 0);
    EXPECT_EQ(as("u41", "POST", h41 + "?id=" + missed_id, R"({"deleted":"1"})"), "true");
    EXPECT_EQ(history_with(1).get_int(str("total")), 1);
    json_value of42(str(as("u42", "GET", pbx + "42@pbx.example/history").c_str()));
    ASSERT_GE(of42.get_int(str("total")), 1);
    const std::string id42 = std::to_string(of42.get_array(str("data")).items().at(0).get_int(str("id")));
    EXPECT_EQ(as("u41", "POST", pbx + "41@pbx.example/history?id=" + id42, R"({"deleted":"1"})"), "true");
    EXPECT_EQ(json_value(str(as("u42", "GET", pbx + "42@pbx.example/history").c_str())).get_int(str("total")),
              of42.get_int(str("total")));
    EXPECT_EQ(status("u41", "GET", pbx + "42@pbx.example/history"), "403 0");
}
