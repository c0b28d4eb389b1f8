// A user's calls resource called as the dispatcher calls it, on the world
// of rest_fixture.h with call objects and legs written as rows: what a
// user sees of a private call and of another domain's, which codes it may
// set, and the apps' caches of shown accounts and visible calls.
#include "rest/user_calls.h"

#include <gtest/gtest.h>

#include <string>

#include "db/schema.h"
#include "rest/app_notify_caches.h"
#include "rest/request_counts.h"
#include "rest_fixture.h"

namespace {

class user_calls_resource : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        // Entries left by another test would add to the count that the cache test expects to be 1,
        // so the cache is emptied both here and in TearDown.
        notify_app_user_cache().clear();
        bind_session(session_level_user, a40, domain);
    }
    void TearDown() override {
        notify_app_user_cache().clear();
        rest_world::TearDown();
    }
    // A call object of the domain with a leg of each extension given.
    int32_t call(int32_t in, const char* call_id, std::initializer_list<int32_t> extensions, const char* nolog = "") {
        // In this method c is the row number of the new call object and hides the fixture's member
        // of that name, which ask() dereferences.
        const int32_t c = row(table_id::cobjs, {{"domain", std::to_string(in)}, {"id", call_id}, {"nolog", nolog}});
        for (int32_t extension : extensions)
            row(table_id::legs, {{"ref", std::to_string(c)}, {"ext", std::to_string(extension)},
                                 {"cid", call_id}, {"state", "connected"}});
        return c;
    }
    // The account is fixed to 40, matching the session bound in SetUp. The answer reads status,
    // content type, body; with the last two empty both spaces remain, as in "404  ".
    std::string ask(const char* method, const std::string& body = "", const std::string& query = "") {
        rest_user_calls(*c, a40, str(method), str(body.c_str()), str(query.c_str()));
        return queued_answer();
    }
};

TEST_F(user_calls_resource, calls_a_user_may_not_see_are_no_calls) {
    const int32_t own = call(domain, "own", {a40, a41});
    const int32_t secret = call(domain, "secret", {a41}, "true");
    const int32_t foreign = call(other, "foreign", {o40});
    EXPECT_NE(ask("GET", "", "id=" + std::to_string(own)).find("\"id\":\"own\""), std::string::npos);
    // Row 0 names no call at all. It must give the same empty list as the private and the foreign
    // call, so that the answer does not tell a hidden call from none.
    for (int32_t hidden : {secret, foreign, 0})
        EXPECT_EQ(ask("GET", "", "id=" + std::to_string(hidden)), "200 application/json []") << hidden;
    EXPECT_EQ(ask("DELETE", "", "id=" + std::to_string(foreign)), "200 application/json false");
    EXPECT_EQ(ask("POST", "{\"cmc\":\"1\",\"id\":" + std::to_string(foreign) + "}"), "404  ");
    EXPECT_EQ(ask("POST", "{\"cmc\":\"1\",\"id\":" + std::to_string(secret) + "}"), "404  ") << "no leg of the user";
    // Here id is the call id as text, not the row number, and the same foreign call is answered
    // with false instead of 404.
    EXPECT_EQ(ask("POST", "{\"park\":\"700\",\"id\":\"foreign\"}"), "200 application/json false");
    const std::string mine = ask("GET");
    EXPECT_NE(mine.find("\"own\""), std::string::npos) << mine;
    EXPECT_EQ(mine.find("secret"), std::string::npos) << mine;
}

TEST_F(user_calls_resource, a_call_id_codes_a_live_call_of_the_user_or_else_its_own_records) {
    const int32_t theirs = call(domain, "theirs", {a41});
    // The answer is true although nothing is written: 40 has no leg in this call and no record
    // with this cid, so the code 42 lands nowhere.
    EXPECT_EQ(ask("POST", R"({"cmc":"42","id":"theirs"})"), "200 application/json true");
    EXPECT_EQ(std::string(memory_table(table_id::cobjs).get(theirs, str("cmc")).view()), "") << "no leg of the user";
    // The three records share one cid and differ in the owner u and the mark dl. The code 77 must
    // reach just the first, which is 40's own and not marked.
    const int32_t own_record = disk_row(table_id::cdre, {{"cid", "ended"}, {"u", std::to_string(a40)}});
    const int32_t deleted = disk_row(table_id::cdre, {{"cid", "ended"}, {"u", std::to_string(a40)}, {"dl", "true"}});
    const int32_t other_record = disk_row(table_id::cdre, {{"cid", "ended"}, {"u", std::to_string(a41)}});
    EXPECT_EQ(ask("POST", R"({"cmc":"77","id":"ended"})"), "200 application/json true");
    disk_table& records = disk_table_of(table_id::cdre);
    EXPECT_EQ(std::string(records.get(own_record, str("cmc")).view()), "77");
    EXPECT_EQ(std::string(records.get(deleted, str("cmc")).view()), "");
    EXPECT_EQ(std::string(records.get(other_record, str("cmc")).view()), "");
}

TEST_F(user_calls_resource, shown_accounts_are_kept_per_connection_and_counted) {
    // The last argument chooses between replacing and adding: connection 7 starts with two
    // accounts, gains o40 and holds three, until the next call with true cuts it back to 41 alone.
    record_shown_accounts(a40, 7, {a41, attendant}, true);
    record_shown_accounts(a40, 7, {o40}, false);
    record_shown_accounts(a40, 8, {a41}, true);
    EXPECT_EQ(notify_app_user_cache()[a40][7], (std::set<int32_t>{a41, attendant, o40}));
    record_shown_accounts(a40, 7, {a41}, true);
    EXPECT_EQ(notify_app_user_cache()[a40][7], std::set<int32_t>{a41});
    // Accounts are counted, not connections: 7 and 8 both lie under 40, which gives 1.
    EXPECT_EQ(current_rest_table_counts().notify_app_user_cache, 1);
    forget_connection_accounts(7);
    EXPECT_EQ(notify_app_user_cache()[a40].count(7), 0u);
    EXPECT_EQ(notify_app_user_cache()[a40].count(8), 1u);
    EXPECT_EQ(current_rest_table_counts().notify_app_user_cache, 1) << "the account's entry stays";
    EXPECT_TRUE(notify_app_cobj_cache_allows(5, a40, str()));
    EXPECT_FALSE(notify_app_cobj_cache_allows(5, a40, str("allcalls")));
}

}  // namespace
