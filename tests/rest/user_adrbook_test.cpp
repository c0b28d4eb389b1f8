// The merged address book of a user and its resource on the world of
// rest_fixture.h (extensions 40, 41 and 42 of "pbx.example", 40 of
// "other.example"): the sort keys, the filter, paging, what the
// preference and "include_local" take in, the cached list that only a
// drop renews, the item limit, and the resource's reads and changes with
// their rights.  tests/app/address_book_interop.cpp runs the resource and
// the call history against the server program with curl and baresip.
#include "rest/user_adrbook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "accounts/number_form.h"
#include "core/json.h"
#include "db/schema.h"
#include "rest/adrbook_cache.h"
#include "rest_fixture.h"

namespace {

class adrbook : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        reset_adrbook_cache_for_test();
        a42 = extension(domain, "42");
    }
    void TearDown() override {
        reset_adrbook_cache_for_test();
        rest_world::TearDown();
    }
    // A shared entry of `in` (user empty) or a personal one of `owner`.
    static int32_t entry(int32_t in, int32_t owner, std::initializer_list<std::pair<const char*, std::string>> cells) {
        int32_t id = row(table_id::adrbook, {{"domain", std::to_string(in)},
                                             {"user", owner ? std::to_string(owner) : std::string()}});
        for (const auto& [column, value] : cells)
            memory_table(table_id::adrbook).set(id, str(column), str(value.c_str()), db_write::none);
        return id;
    }
    void domain_cell(const char* column, const char* value) const {
        memory_table(table_id::domains).set(domain, str(column), str(value), db_write::none);
    }
    // The list's items in order: the row id of an entry, "x" and the
    // number of an extension.
    static std::vector<std::string> order(const str& answer) {
        std::vector<std::string> out;
        json_value v(answer);
        for (const json_value& item : v.get_array(str("data")).items())
            out.push_back(item.get_string(str("type")) == "extension"
                              ? "x" + std::string(item.get_string(str("number")).view())
                              : std::to_string(item.get_int(str("id"))));
        return out;
    }
    static int32_t total(const str& answer) { return json_value(answer).get_int(str("total")); }
    std::vector<std::string> list(int32_t account, const char* filter = "", int32_t page = 0, int32_t size = 100) {
        return order(adrbook_cache_search(account, page, size, str(filter)));
    }
    // "STATUS REASON BODY" of a request of the bound session's user.
    std::string request(int32_t account, const char* method, const std::string& query, const std::string& body = "") {
        sent().clear();
        rest_user_adrbook(*c, account, str(method), str(body.c_str()), str(query.c_str()));
        std::string s = sent();
        size_t at = s.find("\r\n\r\n");
        size_t space = s.find(' ');
        return s.substr(space + 1, s.find("\r\n") - space - 1) + " " +
               (at == std::string::npos ? "" : s.substr(at + 4));
    }
    static std::string cell(int32_t id, const char* column) {
        return std::string(memory_table(table_id::adrbook).get(id, str(column)).view());
    }
    void grant_adrbook(int32_t account) {
        int32_t group = row(table_id::groups, {{"domain", std::to_string(domain)}, {"name", "book"}});
        row(table_id::group_members, {{"ref", std::to_string(group)}, {"user", std::to_string(account)}});
        row(table_id::group_permissions, {{"ref", std::to_string(group)}, {"name", "adrbook"}});
    }
    static std::string id(int32_t n) { return std::to_string(n); }

    int32_t a42 = 0;
};

}  // namespace

// Keys are the lower-cased names (else the company); equal keys keep the
// order shared, own, extensions; an extension without names and an entry
// without any name sort first.
TEST_F(adrbook, items_sort_by_lower_cased_name_then_company) {
    int32_t zeta = entry(domain, 0, {{"company", "Zeta Ltd"}});
    int32_t blank = entry(domain, 0, {});
    int32_t upper = entry(domain, 0, {{"first", "Alice"}});
    int32_t lower = entry(domain, a41, {{"first", "alice"}});
    int32_t bob = entry(domain, a41, {{"first", "Bob"}, {"name", "Smith"}});
    int32_t carl = entry(domain, 0, {{"first", "Carl"}, {"name", "Adams"}});
    set_ext(a42, "first_name", "Yves");
    EXPECT_EQ(list(a41), (std::vector<std::string>{id(blank), "x40", "x41", id(upper), id(lower), id(bob), id(carl),
                                                   "x42", id(zeta)}));
    reset_adrbook_cache_for_test();
    domain_cell("display_format", "l_space_f");
    EXPECT_EQ(list(a41), (std::vector<std::string>{id(blank), "x40", "x41", id(carl), id(upper), id(lower), id(bob),
                                                   "x42", id(zeta)}));
}

// Every key kind matches, in any case; e-mail and position never do.
TEST_F(adrbook, the_filter_matches_numbers_names_company_category_and_extension_words) {
    domain_cell("include_local", "false");
    struct {
        const char* column;
        const char* value;
        bool found;
    } const cases[] = {
        {"number", "+4930111", true}, {"mobile", "+4917222", true},   {"fax", "+4930333", true},
        {"first", "Quentin", true},   {"name", "Quarles", true},      {"company", "QuaCorp", true},
        {"category", "Quacks", true}, {"email", "qua@x.test", false}, {"position", "Quartermaster", false},
    };
    for (const auto& k : cases) {
        reset_adrbook_cache_for_test();
        memory_table(table_id::adrbook).delete_all();
        int32_t e = entry(domain, 0, {{k.column, k.value}});
        std::string filter = std::string(k.value).substr(0, 5);
        for (char& ch : filter) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(list(a41, filter.c_str()), k.found ? std::vector<std::string>{id(e)} : std::vector<std::string>{})
            << k.column;
    }
    domain_cell("include_local", "");
    set_ext(a42, "first_name", "Zora");
    set_ext(a40, "display_name", "Zimmer");
    memory_table(table_id::users).set(a41, str("department"), str("Zoology"), db_write::none);
    set_ext(a41, "email_address", "zed@x.test");
    reset_adrbook_cache_for_test();
    EXPECT_EQ(list(a40, "z"), (std::vector<std::string>{"x41", "x40", "x42"}));
    EXPECT_EQ(list(a40, "42"), (std::vector<std::string>{"x42"}));
    EXPECT_EQ(list(a40, "zed"), (std::vector<std::string>{}));
}

// A page is counted in items of the list; past the end it is empty with
// the same total.
TEST_F(adrbook, pages_of_the_matches_keep_the_total) {
    for (int i = 0; i < 25; ++i) entry(domain, 0, {{"first", "Ann" + std::to_string(100 + i)}});
    for (int i = 0; i < 5; ++i) entry(domain, 0, {{"first", "Bert" + std::to_string(i)}});
    str page2 = adrbook_cache_search(a41, 2, 10, str("ann"));
    EXPECT_EQ(total(page2), 25);
    EXPECT_EQ(order(page2).size(), 5u);
    EXPECT_EQ(std::string(adrbook_cache_search(a41, 3, 10, str("ann")).view()), "{\"total\":25,\"data\":[]}");
    str all = adrbook_cache_search(a41, 1, 10, str());
    EXPECT_EQ(total(all), 33);
    EXPECT_EQ(order(all).size(), 10u);
}

// include_local "false" at the account, or at the domain when the account
// has none, leaves the extensions out; the preference "personal" the
// shared entries.
TEST_F(adrbook, include_local_and_the_preference_choose_the_parts) {
    int32_t shared = entry(domain, 0, {{"first", "Shared"}});
    int32_t own = entry(domain, a41, {{"first", "Own"}});
    entry(domain, a42, {{"first", "Other"}});
    EXPECT_EQ(list(a41), (std::vector<std::string>{"x40", "x41", "x42", id(own), id(shared)}));
    struct {
        const char* account_value;
        const char* domain_value;
        bool extensions;
    } const cases[] = {{"false", "", false}, {"", "false", false}, {"true", "false", true}, {"", "", true}};
    for (const auto& k : cases) {
        set_ext(a41, "include_local", k.account_value);
        domain_cell("include_local", k.domain_value);
        adrbook_cache_invalidate(a41);
        EXPECT_EQ(list(a41).size(), k.extensions ? 5u : 2u) << k.account_value << "/" << k.domain_value;
    }
    set_ext(a41, "adrbook_pref", "personal");
    adrbook_cache_invalidate(a41);
    EXPECT_EQ(list(a41), (std::vector<std::string>{"x40", "x41", "x42", id(own)}));
    set_ext(a41, "adrbook_pref", "");
    domain_cell("adrbook_pref", "domain");
    adrbook_cache_invalidate(a41);
    EXPECT_EQ(list(a41).size(), 5u);
}

// A change that nothing drops stays unseen; a drop of the account or of
// the domain shows it; the item limit drops the least recently used
// entry, which its next request builds again the same.
TEST_F(adrbook, the_cached_list_changes_only_after_a_drop_and_stays_within_the_limit) {
    int32_t e = entry(domain, 0, {{"first", "Anna"}});
    EXPECT_EQ(list(a41, "anna"), std::vector<std::string>{id(e)});
    memory_table(table_id::adrbook).set(e, str("first"), str("Hanna"), db_write::none);
    int32_t a43 = extension(domain, "43");
    EXPECT_EQ(list(a41, "hanna"), std::vector<std::string>{});
    EXPECT_EQ(list(a41, "anna"), std::vector<std::string>{id(e)});
    EXPECT_EQ(list(a41, "43"), std::vector<std::string>{});
    adrbook_cache_invalidate_domain(domain);
    EXPECT_EQ(list(a41, "hanna"), std::vector<std::string>{id(e)});
    EXPECT_EQ(list(a41, "43"), std::vector<std::string>{"x43"});
    memory_table(table_id::users).set(a43, str("disabled"), str("true"), db_write::none);

    reset_adrbook_cache_for_test();
    set_adrbook_cache_limit_for_test(8);  // two lists of four items
    str a40_list = adrbook_cache_search(a40, 0, 25, str());
    adrbook_cache_search(a41, 0, 25, str());
    adrbook_cache_search(a40, 0, 25, str());  // 41's is now the older one
    adrbook_cache_search(a42, 0, 25, str());
    EXPECT_TRUE(adrbook_cache_holds(a40));
    EXPECT_FALSE(adrbook_cache_holds(a41));
    EXPECT_TRUE(adrbook_cache_holds(a42));
    EXPECT_EQ(adrbook_cache_items(), 8u);
    EXPECT_EQ(std::string(adrbook_cache_search(a41, 0, 25, str()).view()), std::string(a40_list.view()));
    EXPECT_FALSE(adrbook_cache_holds(a40));
    EXPECT_EQ(adrbook_cache_entries(), 2u);
}

// The resource: access, paging parameters, categories, entries by id and
// number, and the rights on shared and personal entries.
TEST_F(adrbook, the_resource_reads_entries_within_the_users_rights) {
    bind_session(session_level_user, a41, domain);
    int32_t anna = entry(domain, 0, {{"first", "Anna"}, {"category", "Friends"}, {"number", "+4930555"}});
    int32_t own = entry(domain, a41, {{"first", "Own"}, {"category", "Family"}});
    int32_t personal42 = entry(domain, a42, {{"first", "Secret"}, {"category", "Hidden"}});
    int32_t foreign = entry(other, 0, {{"first", "Foreign"}});
    EXPECT_EQ(request(a42, "GET", ""), "403 Permission denied ");
    std::string first = request(a41, "GET", "page=1");
    EXPECT_EQ(request(a41, "GET", "page=0"), first);
    EXPECT_NE(first.find("\"Anna\""), std::string::npos) << first;
    EXPECT_EQ(request(a41, "GET", "filter=ann"),
              "200 Ok {\"total\":1,\"data\":[" + std::string(adrbook_entry_json(anna, false).view()) + "]}");
    EXPECT_EQ(request(a41, "GET", "categories=1&id=" + id(anna)), "200 Ok [\"Family\",\"Friends\"]");
    EXPECT_EQ(request(a41, "GET", "id=" + id(anna)), "200 Ok " + std::string(adrbook_entry_json(anna, false).view()));
    EXPECT_EQ(request(a41, "GET", "number=+4930555"),
              "200 Ok " + std::string(adrbook_entry_json(anna, false).view()));
    EXPECT_EQ(request(a41, "GET", "id=" + id(own)), "200 Ok " + std::string(adrbook_entry_json(own, true).view()));
    log_capture log(log_category::webserver, 4);
    for (int32_t refused : {personal42, foreign, 9999})
        EXPECT_EQ(request(a41, "GET", "id=" + id(refused)), "404 Not Found ") << refused;
    EXPECT_NE(log.text().find("REST: Unsupported call for user addressbook"), std::string::npos);
    EXPECT_EQ(request(a41, "PUT", ""), "404 Not Found ");

    set_ext(a41, "adrbook_pref", "personal");
    EXPECT_EQ(request(a41, "GET", "id=" + id(anna)), "404 Not Found ");
    EXPECT_EQ(request(a41, "GET", "categories=1"), "200 Ok [\"Family\"]");

    set_ext(a41, "adrbook_pref", "");
    grant_adrbook(a41);
    EXPECT_EQ(request(a41, "GET", "id=" + id(anna)), "200 Ok " + std::string(adrbook_entry_json(anna, true).view()));
    EXPECT_EQ(request(a41, "GET", "id=" + id(personal42)),
              "200 Ok " + std::string(adrbook_entry_json(personal42, true).view()));
    EXPECT_EQ(request(a41, "GET", "id=" + id(foreign)), "404 Not Found ");
}

// Changes: the own entry found by its normalised number, the member types
// that are written, rights, and the lists that each change drops.
TEST_F(adrbook, the_resource_changes_entries_and_drops_the_lists_they_touch) {
    bind_session(session_level_user, a41, domain);
    int32_t own = entry(domain, a41, {{"first", "Own"}, {"number", std::string(normalize_number(domain, str("+49 30 1234-5")).view())}});
    int32_t personal42 = entry(domain, a42, {{"first", "Secret"}});
    adrbook_cache_search(a41, 0, 25, str());
    adrbook_cache_search(a42, 0, 25, str());
    EXPECT_EQ(request(a41, "POST", "", R"({"number":"+49 30 1234-5","name":"Lee","speed":7,"dnc":true})"),
              "200 Ok " + id(own));
    EXPECT_EQ(cell(own, "name"), "Lee");
    EXPECT_EQ(cell(own, "display_number"), "+49 30 1234-5");
    EXPECT_EQ(cell(own, "speed"), "");
    EXPECT_EQ(cell(own, "dnc"), "true");
    EXPECT_FALSE(adrbook_cache_holds(a41));
    EXPECT_TRUE(adrbook_cache_holds(a42));
    EXPECT_EQ(request(a41, "POST", "id=" + id(own), R"({"dnc":"false","last":"Li","name":"Lee","speed":"9"})"),
              "200 Ok " + id(own));
    EXPECT_EQ(cell(own, "dnc"), "true");
    EXPECT_EQ(cell(own, "name"), "Li");
    EXPECT_EQ(cell(own, "speed"), "9");

    // A new entry, also from a body that is no JSON.
    std::string created = request(a41, "POST", "", "no json");
    ASSERT_EQ(created.substr(0, 7), "200 Ok ");
    int32_t fresh = std::stoi(created.substr(7));
    EXPECT_EQ(cell(fresh, "user"), id(a41));
    EXPECT_EQ(cell(fresh, "domain"), id(domain));

    EXPECT_EQ(request(a41, "POST", "id=" + id(personal42), R"({"first":"Mine"})"), "403 Permission denied ");
    EXPECT_EQ(request(a41, "DELETE", "id=" + id(personal42)), "404 Not Found ");
    EXPECT_EQ(cell(personal42, "first"), "Secret");

    adrbook_cache_search(a41, 0, 25, str());
    EXPECT_EQ(request(a41, "DELETE", "id=" + id(fresh)), "200 Ok true");
    EXPECT_FALSE(memory_table(table_id::adrbook).exists(fresh));
    EXPECT_FALSE(adrbook_cache_holds(a41));

    // With the permission another user's entry changes, and the domain's
    // lists are dropped.
    grant_adrbook(a41);
    adrbook_cache_search(a40, 0, 25, str());
    adrbook_cache_search(a42, 0, 25, str());
    EXPECT_EQ(request(a41, "POST", "id=" + id(personal42), R"({"first":"Changed"})"), "200 Ok " + id(personal42));
    EXPECT_EQ(cell(personal42, "first"), "Changed");
    EXPECT_FALSE(adrbook_cache_holds(a40));
    EXPECT_FALSE(adrbook_cache_holds(a42));
}
