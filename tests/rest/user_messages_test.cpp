// A user's mailbox over REST on the world of rest_fixture.h, on the hand
// clock: the count and page forms, the copies of one call that marking
// heard (with delcopy) and deleting take along, another account's message,
// and the signed links of voicemail notices (play only, expiry, a changed
// app password, a wrong digest counted against the peer).
// tests/app/voicemail_rest_interop.cpp plays real messages over HTTPS.
#include "rest/user_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "apps/mailbox/message_store.h"
#include "core/file.h"
#include "core/json.h"
#include "core/setting_list.h"
#include "db/schema.h"
#include "rest_fixture.h"
#include "system/ipfilter.h"

namespace {

class user_messages : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        use_hand_clock();
        count_failures_as_domain_host();
        bind_session(session_level_user, a41, domain);
    }
    static int32_t message(int32_t owner, const char* type, const char* call_id, const char* delcopy = "",
                           const char* heard = "true") {
        const int32_t id = row(table_id::messages, {{"user", std::to_string(owner)},
                                                    {"type", type},
                                                    {"callid", call_id},
                                                    {"delcopy", delcopy},
                                                    {"new", heard},
                                                    {"from", "\"Anna\" <sip:40@pbx.example>"},
                                                    {"start", "1700000000.000"}});
        const std::string file = std::string("recordings/m") + std::to_string(id) + (type == std::string("fax") ? ".pdf" : ".wav");
        memory_table(table_id::messages).set(id, str("filename"), cell(file), db_write::none);
        write_file(str(type == std::string("fax") ? "%PDF-1.4 fax" : "not audio"), cell(file));
        return id;
    }
    static bool exists(int32_t id) { return memory_table(table_id::messages).exists(id); }
    static std::string column(int32_t id, const char* name) {
        return std::string(memory_table(table_id::messages).get(id, str(name)).view());
    }
    std::string list(int32_t account, const char* method, const std::string& query, const std::string& body = "") {
        rest_user_messages(*c, account, str(method), cell(body), cell(query));
        return queued_answer();
    }
    std::string one(int32_t account, const char* method, int32_t id, const std::string& query = "",
                    const std::string& expiry = "", const std::string& digest = "") {
        rest_user_message(*c, account, str(method), str(id, 0), cell(expiry), cell(digest), str(), cell(query));
        return queued_answer();
    }
    void no_session() {
        c->set_session(str());
        session_map().clear();
    }
};

std::string field(const std::string& text, int n) {
    size_t start = 0;
    for (int i = 0; i < n; ++i) start = text.find('/', start) + 1;
    return text.substr(start, text.find('/', start) - start);
}

}  // namespace

// The bare count and the object count ("new": unheard voicemail only), the
// pages newest first in both forms, and the pages that hold nothing.
TEST_F(user_messages, counts_and_pages) {
    int32_t m[5];
    m[0] = message(a41, "vmail", "c0", "", "true");
    m[1] = message(a41, "fax", "c1", "", "true");
    m[2] = message(a41, "vmail", "c2", "", "false");
    m[3] = message(a41, "vmail", "c3", "", "true");
    m[4] = message(a41, "rec", "c4", "", "true");
    message(a40, "vmail", "c5");
    EXPECT_EQ(list(a41, "GET", ""), "200 application/json 5");
    EXPECT_EQ(list(a41, "GET", "api=2"), "200 application/json {\"total\":5,\"new\":2}");

    json_value page(cell(list(a41, "GET", "page=1&size=2&api=2").substr(21)));
    EXPECT_EQ(page.get_int(str("total")), 5);
    EXPECT_EQ(page.get_int(str("page")), 1);
    ASSERT_EQ(page.get_array(str("data")).items().size(), 2u);
    EXPECT_EQ(page.get_array(str("data")).items()[0].get_int(str("id")), m[4]);
    EXPECT_EQ(page.get_array(str("data")).items()[1].get_int(str("id")), m[3]);
    EXPECT_EQ(page.get_array(str("data")).items()[1].get_string(str("cnam")), "Anna");
    EXPECT_EQ(page.get_array(str("data")).items()[1].get_string(str("ani")), "40");

    const std::string older = list(a41, "GET", "page=3&size=2");
    EXPECT_NE(older.find("{\"" + std::to_string(m[0]) + "\":{\"start\":"), std::string::npos) << older;
    struct empty_case {
        const char* query;
        const char* answer;
    } cases[] = {{"page=0&size=2", "{}"},
                 {"page=4&size=2", "{}"},
                 {"page=1&size=-3", "{}"},
                 {"page=9223372036854775807&size=9223372036854775807", "{}"},
                 {"page=0&size=2&api=2", "{\"total\":5,\"page\":0,\"size\":2,\"data\":[]}"},
                 {"page=2&size=-1&api=2", "{\"total\":5,\"page\":2,\"size\":-1,\"data\":[]}"}};
    for (const empty_case& e : cases)
        EXPECT_EQ(list(a41, "GET", e.query), std::string("200 application/json ") + e.answer) << e.query;
}

// Marking heard with delcopy removes the other mailboxes' copies; without
// delcopy they stay; a row without Call-ID takes no other row along.
TEST_F(user_messages, marking_heard_removes_copies_only_with_delcopy) {
    const int32_t own = message(a41, "vmail", "call-1", "true");
    const int32_t copy = message(a40, "vmail", "call-1", "true");
    const int32_t kept_own = message(a41, "vmail", "call-2");
    const int32_t kept_copy = message(a40, "vmail", "call-2");
    const int32_t bare = message(a41, "vmail", "", "true");
    const int32_t other_bare = message(a40, "vmail", "", "true");

    EXPECT_EQ(one(a41, "GET", own, "mark=read").substr(0, 4), "404 ");  // no playable audio
    EXPECT_EQ(column(own, "new"), "false");
    EXPECT_FALSE(exists(copy));
    one(a41, "GET", kept_own, "mark=read");
    EXPECT_EQ(column(kept_own, "new"), "false");
    EXPECT_EQ(column(kept_copy, "new"), "true");
    one(a41, "GET", bare, "mark=read");
    EXPECT_TRUE(exists(other_bare));
    EXPECT_EQ(column(other_bare, "new"), "true");
}

// DELETE takes every copy of the call in every mailbox; a row without
// Call-ID goes alone; another account's message is not touched.
TEST_F(user_messages, delete_takes_every_copy_and_only_the_own_message) {
    const int32_t own = message(a41, "vmail", "call-1");
    const int32_t copy = message(a40, "vmail", "call-1");
    const int32_t bare = message(a41, "vmail", "");
    const int32_t other_bare = message(a40, "vmail", "");
    log_capture log(log_category::webserver, 4);

    EXPECT_EQ(one(a41, "GET", other_bare, "mark=read"), "404  ");
    EXPECT_EQ(column(other_bare, "new"), "true");
    EXPECT_NE(log.text().find("REST: Unsupported call for mailbox message retrieval"), std::string::npos);
    EXPECT_EQ(one(a41, "DELETE", other_bare), "404  ");
    EXPECT_TRUE(exists(other_bare));
    EXPECT_EQ(list(a41, "POST", "", "{\"id\":\"" + std::to_string(other_bare) + "\",\"email\":false}"), "404  ");
    EXPECT_EQ(list(a41, "POST", "", "{\"id\":" + std::to_string(own) + "}"), "404  ");  // not a string

    EXPECT_EQ(one(a41, "DELETE", own), "200 application/json true");
    EXPECT_FALSE(exists(own));
    EXPECT_FALSE(exists(copy));
    EXPECT_EQ(one(a41, "DELETE", bare), "200 application/json true");
    EXPECT_TRUE(exists(other_bare));

    EXPECT_EQ(list(a40, "GET", ""), "403  ");
    EXPECT_EQ(one(a40, "GET", other_bare), "403  ");
}

// A fax is its PDF; the link of a notice plays without a login until it
// expires; a link made before "app_pass" changed, a DELETE through a link
// and a link to another message are refused.
TEST_F(user_messages, signed_links_play_only_while_valid) {
    const int32_t fax = message(a41, "fax", "call-1");
    const int32_t other = message(a41, "fax", "call-2");
    no_session();
    const std::string link(message_audio_url(domain, a41, fax).view());
    const std::string expiry = field(link, 8), digest = field(link, 9);
    ASSERT_EQ(field(link, 7), std::to_string(fax)) << link;

    EXPECT_EQ(one(a41, "GET", fax, "", expiry, digest), "200 application/pdf %PDF-1.4 fax");
    EXPECT_EQ(one(a41, "DELETE", fax, "", expiry, digest), "403  ");
    EXPECT_TRUE(exists(fax));
    EXPECT_EQ(one(a41, "GET", other, "", expiry, digest), "403  ");
    EXPECT_EQ(one(a41, "GET", fax), "403  ");

    advance_clock_s(31 * 60);
    EXPECT_EQ(one(a41, "GET", fax, "", expiry, digest), "403  ");
    advance_clock_s(-31 * 60);
    set_account_settings(a41, str("app_pass"), str("changed-pass-123"));
    EXPECT_EQ(one(a41, "GET", fax, "", expiry, digest), "403  ");
}

// A wrong digest counts as a failed login of the peer (4 points for a
// domain's host: the fourth blacklists it at one attempt); an expired link
// with the right digest does not.
TEST_F(user_messages, a_wrong_digest_counts_against_the_peer) {
    setting(setting_blacklist_attempts, "1");
    const int32_t fax = message(a41, "fax", "call-1");
    no_session();
    const std::string link(message_audio_url(domain, a41, fax).view());
    const std::string expiry = field(link, 8), digest = field(link, 9);
    advance_clock_s(31 * 60);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(one(a41, "GET", fax, "", expiry, digest), "403  ");
    EXPECT_NE(ipfilter_check(c->peer, ipfilter_transport::http), ipfilter_verdict::black);
    std::string wrong = digest;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    for (int i = 0; i < 4; ++i) EXPECT_EQ(one(a41, "GET", fax, "", expiry, wrong), "403  ");
    EXPECT_EQ(ipfilter_check(c->peer, ipfilter_transport::http), ipfilter_verdict::black);
}
