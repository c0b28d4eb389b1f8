// The shared address book of a domain, called as the dispatcher calls it on
// the world of rest_fixture.h: pages and categories, entries posted and
// updated with their speed dials, emptying the shared book only, editing
// one entry column by column, and who may use either resource.
#include "rest/domain_address_book.h"

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "db/schema.h"
#include "rest_fixture.h"

namespace {

// book() reaches the shared book as a whole and edit() a single entry. Both return the full answer
// with its status, and the tests then read the rows to see what was really stored or left alone.
class domain_address_book : public rest_world {
protected:
    std::string book(int32_t in, const char* method, const std::string& body = "", const std::string& query = "") {
        rest_domain_adrbook(*c, in, str(method), cell(body), cell(query));
        return queued_answer();
    }
    // The entry's number is passed on as text, and the domain asked about is separate from the
    // entry's own, so that a foreign entry can be tried.
    std::string edit(int32_t in, const char* method, int32_t entry, const std::string& body = "") {
        rest_domain_edit_adrbook(*c, in, str(method), cell(body), str(entry, 0));
        return queued_answer();
    }
    static std::string column(int32_t entry, const char* name) {
        return std::string(memory_table(table_id::adrbook).get(entry, str(name)).view());
    }
    // An empty user makes an entry of the shared book, an account number a personal one.
    static int32_t entry(int32_t in, const std::string& first, const std::string& user = "") {
        return row(table_id::adrbook, {{"domain", std::to_string(in)}, {"user", user}, {"first", first}});
    }
    // The "first" members of an answered page, blank-separated.
    static std::string firsts(const std::string& answer) {
        std::string out;
        // The key "first":" with its quotes is 9 characters long, so the value begins at at + 9
        // and ends before the next quote. An escaped quote inside a name would cut it short; the
        // names used here have none.
        for (size_t at = answer.find("\"first\":\""); at != std::string::npos; at = answer.find("\"first\":\"", at + 1))
            out += (out.empty() ? "" : " ") + answer.substr(at + 9, answer.find('"', at + 9) - at - 9);
        return out;
    }
    // A public group of the domain that grants "adrbook" to the account.
    void grant_adrbook(int32_t account) {
        int32_t group = row(table_id::groups, {{"domain", std::to_string(domain)}, {"scope", "public"}});
        row(table_id::group_permissions, {{"ref", std::to_string(group)}, {"name", "adrbook"}});
        row(table_id::group_members, {{"ref", std::to_string(group)}, {"user", std::to_string(account)}});
    }
};

// Pages count from 1 and a length below 1 means ten; the categories are
// those of the shared book only.
TEST_F(domain_address_book, pages_search_and_categories) {
    bind_session(session_level_domain_admin, 0, domain);
    // Names below ten are padded, so that n02 sorts before n10 and the order of the pages is that
    // of the numbers. Odd and even entries alternate between two categories.
    for (int i = 1; i <= 12; ++i)
        row(table_id::adrbook, {{"domain", std::to_string(domain)},
                                {"first", (i < 10 ? "n0" : "n") + std::to_string(i)},
                                {"category", i % 2 ? "odd" : "even"}});
    // A personal entry and one of another domain, each with a category of its own that must not
    // turn up in the answer.
    row(table_id::adrbook, {{"domain", std::to_string(domain)}, {"user", std::to_string(a40)}, {"category", "own"}});
    row(table_id::adrbook, {{"domain", std::to_string(other)}, {"category", "theirs"}});
    EXPECT_EQ(firsts(book(domain, "GET", "", "page=1&length=0")), "n01 n02 n03 n04 n05 n06 n07 n08 n09 n10");
    // With five to a page the second page runs from the 6th to the 10th entry.
    EXPECT_EQ(firsts(book(domain, "GET", "", "page=2&length=5")), "n06 n07 n08 n09 n10");
    // The search ignores case: "N1" matches n10, n11 and n12, but not n01, where a 0 follows the
    // n.
    EXPECT_EQ(firsts(book(domain, "GET", "", "search=N1&length=5")), "n10 n11 n12");
    // Asking for categories sets the paging aside: page 2 still gives the whole list, with each
    // category once and "even" first, although "odd" was stored first.
    EXPECT_EQ(book(domain, "GET", "", "categories=1&page=2"), R"(200 application/json ["even","odd"])");
}

// A new entry, its update, the speed dial moved with a log line; the ids
// of another domain's entry, a personal entry and no entry change nothing
// and answer false.
TEST_F(domain_address_book, posts_create_update_and_move_speed_dials) {
    bind_session(session_level_domain_admin, 0, domain);
    log_capture logs(log_category::webserver, 5);
    db_table& rows = memory_table(table_id::adrbook);
    EXPECT_EQ(book(domain, "POST", R"({"first":"Ann","last":"Lee","number":"555-0100","speed":"*5","dnc":true})"),
              "200 application/json true");
    // Nothing else adds to this table in between, so the last row is the new entry.
    int32_t ann = rows.last();
    EXPECT_EQ(column(ann, "domain"), std::to_string(domain));
    // The number is stored twice, as typed for display and with the hyphen removed. Without a
    // "name" in the request, the last name fills that column.
    EXPECT_EQ(column(ann, "display_number") + "|" + column(ann, "number") + "|" + column(ann, "name") + "|" +
                  column(ann, "dnc"),
              "555-0100|5550100|Lee|true");
    // The member "adrbook" turns the request into an update of that entry. "dnc" is left out and
    // falls back to false, so a client must send it again to keep it.
    EXPECT_EQ(book(domain, "PUT", R"({"adrbook":")" + std::to_string(ann) + R"(","first":"Anne","speed":"*5"})"),
              "200 application/json true");
    EXPECT_EQ(column(ann, "first") + "|" + column(ann, "speed") + "|" + column(ann, "dnc"), "Anne|*5|false");
    EXPECT_EQ(rows.last(), ann);
    // Sending an entry's own speed dial again must not count as a conflict with itself.
    EXPECT_EQ(logs.text().find("ambiguous"), std::string::npos);
    // Bob now takes *5 as well. A speed dial has one holder, so Ann's is emptied and the log tells
    // of it.
    book(domain, "POST", R"({"first":"Bob","speed":"*5"})");
    EXPECT_EQ(column(ann, "speed"), "");
    EXPECT_EQ(column(rows.last(), "speed"), "*5");
    EXPECT_NE(logs.text().find("Setting speed dial number: *5 is ambiguous, erasing old entry"), std::string::npos);
    int32_t theirs = entry(other, "Theirs");
    int32_t personal = entry(domain, "Mine", std::to_string(a40));
    for (int32_t id : {theirs, personal, 9999})
        EXPECT_EQ(book(domain, "POST", R"({"adrbook":")" + std::to_string(id) + R"(","first":"X"})"),
                  "200 application/json false")
            << id;
    EXPECT_EQ(column(theirs, "first") + column(personal, "first"), "TheirsMine");
}

TEST_F(domain_address_book, delete_empties_the_shared_book_only) {
    bind_session(session_level_domain_admin, 0, domain);
    entry(domain, "Shared");
    int32_t personal = entry(domain, "Mine", std::to_string(a40));
    int32_t theirs = entry(other, "Theirs");
    EXPECT_EQ(book(domain, "DELETE"), "200 application/json true");
    // Of three entries the shared one is gone; the personal and the foreign one make up the 2.
    EXPECT_EQ(memory_table(table_id::adrbook).size(), 2u);
    EXPECT_TRUE(memory_table(table_id::adrbook).exists(personal));
    EXPECT_TRUE(memory_table(table_id::adrbook).exists(theirs));
    EXPECT_EQ(book(domain, "PATCH"), "404  ");
}

TEST_F(domain_address_book, edit_reads_and_sets_columns) {
    bind_session(session_level_domain_admin, 0, domain);
    int32_t id = entry(domain, "Ann");
    std::string all = edit(domain, "GET", id);
    // The first 36 characters are the 21 of the status and type and the 15 of the JSON up to the
    // second key. The columns run from "agent" to "user", which closes the object.
    EXPECT_EQ(all.substr(0, 36), R"(200 application/json {"agent":"","ca)");
    EXPECT_NE(all.find(R"("first":"Ann")"), std::string::npos);
    EXPECT_NE(all.find(R"("user":""})"), std::string::npos);
    // "domain" and "user" are not taken over, so an entry can be moved neither to another domain
    // nor to an account. The text "true" does not set "dnc", which wants a JSON true as in the
    // next request, and the number 5 leaves the comment empty.
    EXPECT_EQ(edit(domain, "POST", id, R"({"number":"(555) 0101","dnc":"true","domain":"9","user":"7","nope":"x",)"
                                        R"("comment":5,"melody":"m"})"),
              "200 application/json true");
    EXPECT_EQ(column(id, "display_number") + "|" + column(id, "number") + "|" + column(id, "dnc") + "|" +
                  column(id, "domain") + "|" + column(id, "user") + "|" + column(id, "comment") + "|" +
                  column(id, "melody"),
              "(555) 0101|5550101|false|" + std::to_string(domain) + "|||m");
    edit(domain, "PUT", id, R"({"dnc":true})");
    EXPECT_EQ(column(id, "dnc"), "true");
    log_capture logs(log_category::webserver, 5);
    // Asking through the own domain does not help: an entry of another domain is answered like one
    // that does not exist, and it stays.
    int32_t theirs = entry(other, "Theirs");
    EXPECT_EQ(edit(domain, "GET", theirs), "404  ");
    EXPECT_EQ(edit(domain, "DELETE", theirs), "404  ");
    EXPECT_EQ(edit(domain, "GET", 999), "404  ");
    EXPECT_NE(logs.text().find("REST: Unsupported call for domain edit adrbook"), std::string::npos);
    EXPECT_TRUE(memory_table(table_id::adrbook).exists(theirs));
    EXPECT_EQ(edit(domain, "DELETE", id), "200 application/json true");
    EXPECT_FALSE(memory_table(table_id::adrbook).exists(id));
}

// Extensions of the domain with "adrbook" use the book but not the editor;
// one without the permission, or of another domain, is refused.
TEST_F(domain_address_book, who_may_use_the_book) {
    grant_adrbook(a40);
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(book(domain, "GET"), "200 application/json []");
    // The entry made here is the single row that the last check of this test counts.
    EXPECT_EQ(edit(domain, "GET", entry(domain, "Ann")), "403  ");
    bind_session(session_level_user, a41, domain);
    EXPECT_EQ(book(domain, "GET"), "403  ");
    bind_session(session_level_user, o40, other);
    EXPECT_EQ(book(domain, "GET"), "403  ");
    // Being a domain administrator is not enough; it has to be the domain asked for. The row still
    // there afterwards shows that nothing was emptied.
    bind_session(session_level_domain_admin, 0, other);
    EXPECT_EQ(book(domain, "DELETE"), "403  ");
    EXPECT_EQ(memory_table(table_id::adrbook).size(), 1u);
}

}  // namespace
