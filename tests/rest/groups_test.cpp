// The permission groups resource called as the dispatcher calls it, on the
// world of rest_fixture.h (extensions 40 and 41 of "pbx.example", 40 of
// "other.example"): what the domain path, a user, a holder of "group" and
// another domain's administrator may list, read, create, change and
// delete, how members, scopes and permissions are written, and which
// accounts' cached address books a change drops.
#include "rest/groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "accounts/account_change_services.h"
#include "accounts/group_rows.h"
#include "db/schema.h"
#include "rest_fixture.h"

namespace {

// Collects the account ids that the resource reports through the address book invalidation hook,
// so a test can compare them with an expected list. The hook appends in the order of the calls,
// and the tests compare whole vectors, so order and repeats count. The vector is a static that
// outlives a single test and grows until cleared. Requests are made under a session bound just
// beforehand, and their answers come back as one text of status, content type and body.
std::vector<int32_t>& dropped() {
    static std::vector<int32_t> accounts;
    return accounts;
}

class groups_resource : public rest_world {
protected:
    void SetUp() override {
        // The base world comes first, then the list is emptied, so neither ids left by an earlier
        // test nor any recorded so far are counted.
        rest_world::SetUp();
        dropped().clear();
        account_change_services_to_install().adrbook_cache_invalidate = [](int32_t a) { dropped().push_back(a); };
    }
    void TearDown() override {
        // The hook is process-wide, so it is taken out before the world is torn down and later
        // tests do not record into this list.
        account_change_services_to_install().adrbook_cache_invalidate = nullptr;
        rest_world::TearDown();
    }
    // The answer of a request on the domain path (account 0) or a user's.
    std::string call(int32_t in, int32_t account, const char* method, const std::string& body = "",
                     const std::string& query = "") {
        rest_groups(*c, in, account, str(method), str(body.c_str()), str(query.c_str()));
        return queued_answer();
    }
    // Binds the session anew on each call, as user() does, so a test can alternate between the two
    // without restoring anything. A test that needs another domain's session has to use
    // bind_session and call() directly.
    std::string admin(const char* method, const std::string& body = "", const std::string& query = "") {
        bind_session(session_level_domain_admin, 0, domain);
        return call(domain, 0, method, body, query);
    }
    std::string user(int32_t account, const char* method, const std::string& body = "",
                     const std::string& query = "") {
        bind_session(session_level_user, account, domain);
        return call(domain, account, method, body, query);
    }
    // The search starts at index 4, just behind the three-digit status and its space. In "200
    // application/json 12" it finds the space after the type and returns "12"; in "404  " the type
    // is empty, the space at index 4 is found and the body is empty.
    static std::string body_of(const std::string& answer) { return answer.substr(answer.find(' ', 4) + 1); }
    // A refused request has an empty body, which atoi turns into 0, so 0 stands for "no group was
    // made".
    static int32_t id_of(const std::string& answer) { return std::atoi(body_of(answer).c_str()); }
    static std::string cell(int32_t group, const char* column) {
        return std::string(memory_table(table_id::groups).get(group, str(column)).view());
    }
};

TEST_F(groups_resource, the_domain_path_makes_shared_groups_and_answers_no_user_questions) {
    const int32_t g = id_of(admin("POST", R"({"name":"sales","shared":false,"data":"x"})"));
    // Stops here on a refusal, since the checks below would otherwise use 0 as a row.
    ASSERT_GT(g, 0);
    // The request said "shared":false, yet the owner stays empty: on the domain path that member
    // does not make a group private.
    EXPECT_EQ(cell(g, "owner"), "");
    EXPECT_EQ(admin("GET", "", "permission=call"), "200 application/json false");
    EXPECT_EQ(admin("GET", "", "scope=call"), "200 application/json []");
    // In the list "members" is a count, here 0, while a single group's answer gives the names as
    // an array.
    EXPECT_EQ(admin("GET"), "200 application/json [{\"id\":" + std::to_string(g) +
                                ",\"name\":\"sales\",\"data\":\"x\",\"permissions\":[],\"members\":0,\"owner\":false,"
                                "\"edit\":true}]");
}

TEST_F(groups_resource, edge_cases_of_writing_and_reading_groups) {
    // A user's group is private, without permissions, however it is asked.
    const int32_t mine = id_of(user(a40, "POST", R"({"name":"mine","shared":true,"permissions":["group"]})"));
    EXPECT_EQ(cell(mine, "owner"), std::to_string(a40));
    EXPECT_EQ(user(a40, "GET", "", "group=" + std::to_string(mine)),
              "200 application/json {\"name\":\"mine\",\"scope\":\"\",\"data\":\"\",\"members\":[],\"permissions\":[]}");

    // Members: a name twice counts once at its first place; a string empties.
    const int32_t g = id_of(admin("POST", R"({"name":"team","members":["41","nobody","40","41"],)"
                                          R"("scope":{"name":"specific","accounts":["40","nobody"]}})"));
    // "nobody" matches no extension and is left out of both the members and the scope's accounts
    // without failing the request.
    EXPECT_EQ(admin("GET", "", "group=" + std::to_string(g)),
              "200 application/json {\"name\":\"team\",\"scope\":{\"name\":\"specific\",\"accounts\":[\"40\"]},"
              "\"data\":\"\",\"members\":[\"41\",\"40\"],\"permissions\":[]}");
    // A numeric "id" changes the existing group, and what the request leaves out is kept: the name
    // is still "team" in the next answer.
    EXPECT_EQ(admin("POST", "{\"id\":" + std::to_string(g) + ",\"members\":\"\",\"scope\":\"public\"}"),
              "200 application/json " + std::to_string(g));
    EXPECT_EQ(admin("GET", "", "group=" + std::to_string(g)),
              "200 application/json {\"name\":\"team\",\"scope\":\"public\",\"data\":\"\",\"members\":[],"
              "\"permissions\":[]}");
    // Going from a specific scope to a public one must leave no access row that refers to the
    // group.
    EXPECT_EQ(memory_table(table_id::group_access).count(str("ref"), str(g, 0)), 0);

    // An "id" as a string is no reference: a new group.
    const int32_t fresh = id_of(admin("POST", "{\"id\":\"" + std::to_string(g) + "\",\"name\":\"new\"}"));
    EXPECT_NE(fresh, g);
    EXPECT_EQ(cell(g, "name"), "team");

    // A wildcard group, and removing a member from it.
    const int32_t all = id_of(admin("POST", R"({"name":"all","members":"*"})"));
    EXPECT_NE(admin("GET").find("\"name\":\"all\",\"data\":\"\",\"permissions\":[],\"members\":\"*\""),
              std::string::npos);
    log_capture log(log_category::general, 6);
    // The answer is true although nothing is removed; the refusal shows only in the log, and the
    // group still reads "*" afterwards.
    EXPECT_EQ(admin("DELETE", "", "group=" + std::to_string(all) + "&member=40"), "200 application/json true");
    EXPECT_NE(log.text().find("Cannot remove member 40 from wildcard group all"), std::string::npos) << log.text();
    EXPECT_NE(admin("GET", "", "group=" + std::to_string(all)).find("\"members\":\"*\""), std::string::npos);
    // The members of this group were emptied above, so true does not mean that 41 was in it.
    EXPECT_EQ(admin("DELETE", "", "group=" + std::to_string(g) + "&member=41"), "200 application/json true");
    EXPECT_NE(log.text().find("Remove member 41 from group team"), std::string::npos) << log.text();

    // "member" of no account: the wildcard groups only.
    EXPECT_EQ(admin("GET", "", "member=nobody"),
              "200 application/json [{\"id\":" + std::to_string(all) + ",\"name\":\"all\",\"data\":\"\",\"permissions\":[]}]");
    // Without "member" the same method deletes the whole group.
    EXPECT_EQ(admin("DELETE", "", "group=" + std::to_string(fresh)), "200 application/json true");
    EXPECT_NE(log.text().find("Delete group new"), std::string::npos) << log.text();
    EXPECT_FALSE(memory_table(table_id::groups).exists(fresh));
    // With neither an "id" nor a name there is nothing to change or create.
    EXPECT_EQ(admin("POST", R"({"data":"no name"})"), "404  ");
    EXPECT_EQ(admin("PUT", R"({"name":"x"})"), "404  ");
}

TEST_F(groups_resource, a_holder_of_group_leaves_groups_carrying_group_alone) {
    id_set members;
    members.insert(a41);
    // Made directly instead of by a request, with "group" as its permission, which is what gives
    // 41 the wider rights used below.
    const int32_t managers = new_public_group(domain, str("managers"), str("group"), members);
    const int32_t plain = id_of(admin("POST", R"({"name":"plain"})"));
    const std::string list = user(a41, "GET");
    EXPECT_EQ(list.find("managers"), std::string::npos) << list;
    EXPECT_NE(list.find("\"name\":\"plain\""), std::string::npos) << list;
    EXPECT_EQ(user(a41, "POST", "{\"id\":" + std::to_string(managers) + ",\"name\":\"mine now\"}"), "404  ");
    EXPECT_EQ(user(a41, "DELETE", "", "group=" + std::to_string(managers)), "404  ");
    // Reading by id still works for 41, although the list hides the group and both changes were
    // refused.
    EXPECT_NE(user(a41, "GET", "", "group=" + std::to_string(managers)).find("\"name\":\"managers\""),
              std::string::npos);
    EXPECT_EQ(user(a41, "POST", "{\"id\":" + std::to_string(plain) + ",\"data\":\"d\"}"),
              "200 application/json " + std::to_string(plain));
    // A user without it changes only its own groups.
    EXPECT_EQ(user(a40, "POST", "{\"id\":" + std::to_string(plain) + ",\"data\":\"e\"}"), "404  ");
    // Still the value written by 41, so the refused request of 40 changed nothing.
    EXPECT_EQ(cell(plain, "data"), "d");
}

TEST_F(groups_resource, another_domain_reaches_no_group) {
    const int32_t g = id_of(admin("POST", R"({"name":"sales"})"));
    bind_session(session_level_domain_admin, 0, other);
    // With a session that fits the path, a foreign group's id is answered like an unknown one,
    // 404; a path that does not fit the session gives 403.
    EXPECT_EQ(call(other, 0, "GET", "", "group=" + std::to_string(g)), "404  ");
    EXPECT_EQ(call(other, 0, "DELETE", "", "group=" + std::to_string(g)), "404  ");
    EXPECT_EQ(call(domain, 0, "GET"), "403  ");
    bind_session(session_level_user, o40, other);
    EXPECT_EQ(call(domain, a40, "GET"), "403  ");
    EXPECT_TRUE(memory_table(table_id::groups).exists(g));
}

TEST_F(groups_resource, rights_changes_drop_exactly_the_address_books_they_touch) {
    const int32_t g = id_of(admin("POST", R"({"name":"book","members":["40"]})"));
    // The group has a member but no permissions yet, so creating it affects no address book.
    EXPECT_TRUE(dropped().empty());
    admin("POST", "{\"id\":" + std::to_string(g) + ",\"permissions\":[\"adrbook\"]}");
    // Granting "adrbook" reaches the present members, here only 40.
    EXPECT_EQ(dropped(), std::vector<int32_t>{a40});
    dropped().clear();
    admin("POST", "{\"id\":" + std::to_string(g) + ",\"data\":\"only data\"}");
    EXPECT_TRUE(dropped().empty());
    admin("POST", "{\"id\":" + std::to_string(g) + ",\"members\":[\"41\"]}");
    // Replacing the members touches both sides: 40 loses the right and 41 gains it.
    EXPECT_EQ(dropped(), (std::vector<int32_t>{a40, a41}));
    dropped().clear();
    admin("POST", "{\"id\":" + std::to_string(g) + ",\"members\":\"*\"}");
    // 41 was a member already, so widening the group to "*" changes the rights of 40 alone.
    EXPECT_EQ(dropped(), std::vector<int32_t>{a40}) << "every extension of the domain now";
    dropped().clear();
    admin("DELETE", "", "group=" + std::to_string(g));
    // Deleting the wildcard group takes the right from both extensions of the domain.
    EXPECT_EQ(dropped(), (std::vector<int32_t>{a40, a41}));
    // A user's "permissions" are not written, so nothing changes for them.
    dropped().clear();
    user(a40, "POST", R"({"name":"mine","members":["40"],"permissions":["adrbook"]})");
    EXPECT_TRUE(dropped().empty());
}

}  // namespace
