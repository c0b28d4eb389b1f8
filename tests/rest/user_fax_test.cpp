// The fax resource of a user on the world of rest_fixture.h: the answers
// that start no call (refusals, requests without a destination or pages,
// Call-IDs of no call object), the progress read back from a call object
// whatever types its stored report holds, and the time limit of a fax.
// Sending itself is checked against a real T.38 receiver in
// tests/app/fax_sending_interop.cpp.
#include "rest/user_fax.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "../log_capture.h"
#include "db/schema.h"
#include "rest_fixture.h"

namespace {

class user_fax : public rest_world {
protected:
    // "STATUS BODY" of the answer queued on the connection.
    static std::string answer() {
        std::string s = sent();
        sent().clear();
        size_t body = s.find("\r\n\r\n");
        return s.substr(s.find(' ') + 1, 3) + " " + (body == std::string::npos ? "" : s.substr(body + 4));
    }
    std::string request(const char* method, const char* body, const char* query) {
        rest_user_fax(*c, a40, str(method), str(body), str(query));
        return answer();
    }
};

struct fax_request_case {
    const char* what;
    const char* method;
    const char* body;
    const char* query;
    const char* answer;
};

// None of these places a call.
constexpr fax_request_case no_call_cases[] = {
    {"POST without a pages array", "POST", R"({"to":"41","pages":"AAAA"})", "", "404 "},
    {"POST with an empty destination", "POST", R"({"to":"","pages":["AAAA"]})", "", "404 "},
    {"POST without pages", "POST", R"({"to":"41","pages":[]})", "", "404 "},
    {"POST of no JSON", "POST", "to=41", "", "404 "},
    {"GET of a Call-ID no call has", "GET", "", "callid=nothing%40here", R"(200 {"callid":"nothing@here"})"},
    {"GET without a Call-ID", "GET", "", "", R"(200 {"callid":""})"},
    {"DELETE of a Call-ID no call has", "DELETE", "", "callid=nothing", "404 "},
    {"an unsupported method", "PUT", "", "callid=nothing", "404 "},
};

TEST_F(user_fax, requests_that_place_no_call_are_answered_without_one) {
    bind_session(session_level_domain_admin, 0, domain);
    const uint32_t calls_before = memory_table(table_id::cobjs).row_count();
    log_capture log(log_category::webserver, 4);
    for (const fax_request_case& r : no_call_cases) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(request(r.method, r.body, r.query), r.answer);
    }
    EXPECT_NE(log.text().find("REST: Unsupported call for user fax"), std::string::npos) << log.text();
    EXPECT_EQ(memory_table(table_id::cobjs).row_count(), calls_before);
}

TEST_F(user_fax, a_caller_without_the_users_right_is_refused) {
    bind_session(session_level_user, a41, domain);
    EXPECT_EQ(request("POST", R"({"to":"41","pages":["AAAA"]})", ""), "403 ");
    EXPECT_EQ(request("GET", "", "callid=x"), "403 ");
}

// The call object's state and the engine's last report; members the report
// lacks or holds as other types read as empty texts.
TEST_F(user_fax, the_progress_is_read_from_the_call_object_with_that_call_id) {
    bind_session(session_level_domain_admin, 0, domain);
    db_table& calls = memory_table(table_id::cobjs);
    const int32_t call = calls.new_row(false);
    calls.set(call, str("id"), str("fax-1@pbx.example"), db_write::none);
    calls.set(call, str("i1"), str(a40, 0), db_write::none);
    calls.set(call, str("state"), str("connected"), db_write::none);
    EXPECT_EQ(request("GET", "", "callid=fax-1%40pbx.example"),
              R"(200 {"callid":"fax-1@pbx.example","state":"connected","page":"","pages":"","percent":"","fax":""})");
    calls.set(call, str("i8"), str(R"({"state":"send_page","page":"1","pages":2,"percent":"40"})"), db_write::none);
    EXPECT_EQ(request("GET", "", "callid=fax-1%40pbx.example"),
              R"(200 {"callid":"fax-1@pbx.example","state":"connected","page":"1","pages":"","percent":"40","fax":"send_page"})");
}

// Another user's fax call is no call for this account: its progress is not
// shown and it cannot be ended from here.
TEST_F(user_fax, another_accounts_call_is_neither_shown_nor_ended) {
    bind_session(session_level_domain_admin, 0, domain);
    db_table& calls = memory_table(table_id::cobjs);
    const int32_t call = calls.new_row(false);
    calls.set(call, str("id"), str("fax-2@pbx.example"), db_write::none);
    calls.set(call, str("i1"), str(a41, 0), db_write::none);
    calls.set(call, str("i8"), str(R"({"state":"send_page","page":"1"})"), db_write::none);
    EXPECT_EQ(request("GET", "", "callid=fax-2%40pbx.example"), R"(200 {"callid":"fax-2@pbx.example"})");
    EXPECT_EQ(request("DELETE", "", "callid=fax-2%40pbx.example"), "404 ");
    EXPECT_TRUE(calls.exists(call));
}

// The page data at 9600 bit/s, 20 s a page and 30 s.
TEST(fax_time_limit, counts_the_bits_the_pages_and_a_margin) {
    EXPECT_EQ(fax_time_limit(2 * 237600, 2), 466);
    EXPECT_EQ(fax_time_limit(1199, 1), 50);  // 9592 bits: no whole second
    EXPECT_EQ(fax_time_limit(int64_t{1} << 42, 1), INT32_MAX);
}

}  // namespace
