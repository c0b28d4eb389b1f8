// The registration history resources on the world of rest_fixture.h: an
// account's raw entries and summary over a window (a window of 0 seconds
// divides by nothing), the extensions that "ext" or "parm" and "val"
// choose in a domain, the logged request that chooses none, and the
// refusals across domains.
#include "rest/registration_history_views.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../hand_clock.h"
#include "accounts/registration_history.h"
#include "rest_fixture.h"

namespace {

// In the answers times are seconds, so an entry 400000 ms before this moment shows as 1699999600.
constexpr uint64_t t0_ms = 1700000000000;

class registration_history_views : public rest_world {
protected:
    // Extension 40 was registered from 1000 to 400 seconds ago, which is 600 seconds, and
    // extension 41 from 500 seconds ago until now. The totals and percentages expected below
    // follow from these entries.
    void SetUp() override {
        rest_world::SetUp();
        reset_registration_history();
        hand_wall_ms = t0_ms;
        add_registration_history(a40, t0_ms - 1000000, true, str("desk"), str("192.0.2.9"), str("sip:40@x"), 1);
        add_registration_history(a40, t0_ms - 400000, false, str("desk"), str("192.0.2.9"), str("sip:40@x"), 0);
        add_registration_history(a41, t0_ms - 500000, true, str("soft"), str("192.0.2.8"), str("sip:41@x"), 1);
    }
    // The history and the clock are shared by the whole program, so both are put back for the
    // tests that follow.
    void TearDown() override {
        hand_wall_ms = 0;
        reset_registration_history();
        rest_world::TearDown();
    }
    // The answer comes back as status, content type and body with blanks between them. A refusal
    // has neither type nor body, which is why "403  " ends in two blanks.
    std::string user(int32_t account, const char* query, const char* method = "GET") {
        rest_user_reghist(*c, account, str(method), str(query));
        return queued_answer();
    }
    std::string domain_list(int32_t d, const char* query, const char* method = "GET") {
        rest_domain_reghist(*c, d, str(method), str(query));
        return queued_answer();
    }
};

struct query_case {
    const char* query;
    const char* answer;
};

TEST_F(registration_history_views, an_account_shows_its_entries_and_summary) {
    bind_session(session_level_user, a40, domain);
    // Without a duration the window starts at the account's first entry: 600 of 1000 seconds are
    // 60 percent. A duration of 2000 gives 30. With 500 the registration made before the window
    // still counts until it ended, 100 of 500 seconds or 20 percent, and the unreadable gap
    // changes nothing. The raw list shows just the entry that lies inside the window.
    constexpr query_case cases[] = {
        {"format=summary", R"(200 application/json {"registered":false,"total":600,"percent":60})"},
        {"format=summary&duration=2000", R"(200 application/json {"registered":false,"total":600,"percent":30})"},
        {"format=summary&duration=500&gap=x", R"(200 application/json {"registered":false,"total":100,"percent":20})"},
        {"duration=500",
         R"(200 application/json [{"time":1699999600,"registered":false,"ua":"desk","adr":"192.0.2.9","contact":"sip:40@x","registrations":0}])"},
    };
    for (const query_case& q : cases) EXPECT_EQ(user(a40, q.query), q.answer) << q.query;
    const std::string raw = user(a40, "format=raw");
    EXPECT_EQ(std::count(raw.begin(), raw.end(), '{'), 2) << raw;
}

// No history and no window: nothing to divide by, the summary is 0.
TEST_F(registration_history_views, a_window_of_no_seconds_reports_zero) {
    bind_session(session_level_domain_admin, 0, domain);
    // This extension has no history, so without a duration its window has no start and no length.
    const int32_t a42 = extension(domain, "42");
    EXPECT_EQ(user(a42, "format=summary"), R"(200 application/json {"registered":false,"total":0,"percent":0})");
    EXPECT_EQ(domain_list(domain, "ext=42"),
              R"(200 application/json {"registered":false,"extensions":{"42":{"registered":false,"total":0,"percent":0}}})");
}

TEST_F(registration_history_views, a_domain_summarises_the_extensions_chosen) {
    bind_session(session_level_domain_admin, 0, domain);
    set_ext(a41, "position", "sales");
    // Each extension has its own window when no duration is given. For 41 it starts at the
    // registration 500 seconds ago, hence 100 percent.
    const std::string s40 = R"("40":{"registered":false,"total":600,"percent":60})";
    const std::string s41 = R"("41":{"registered":true,"total":500,"percent":100})";
    const std::string answer = "200 application/json ";
    // The outer "registered" is true only when it is true for each extension listed; here 40 makes
    // it false. Names that are no extension are dropped without an error.
    EXPECT_EQ(domain_list(domain, "ext=40,41,99,60"),  // 99 is no account, 60 the attendant
              answer + R"({"registered":false,"extensions":{)" + s40 + "," + s41 + "}}");
    EXPECT_EQ(domain_list(domain, "parm=position&val=sales"), answer + R"({"registered":true,"extensions":{)" + s41 + "}}");
    // The value is compared with its case. Nothing matches, and an empty choice reports true
    // because no extension contradicts it.
    EXPECT_EQ(domain_list(domain, "parm=position&val=Sales"), answer + R"({"registered":true,"extensions":{}})");
    // Extension 41 is registered at this moment and still reads false, because the flag asks for
    // the whole window and only 500 of the 1000 seconds are covered.
    EXPECT_EQ(domain_list(domain, "duration=1000&ext=41"),
              answer + R"({"registered":false,"extensions":{"41":{"registered":false,"total":500,"percent":50}}})");
    // A disabled extension is left out even when named, so the answer is that of an empty choice.
    memory_table(table_id::users).set(a41, str("disabled"), str("true"), db_write::none);
    EXPECT_EQ(domain_list(domain, "ext=41"), answer + R"({"registered":true,"extensions":{}})");
}

TEST_F(registration_history_views, a_request_choosing_nothing_is_logged) {
    bind_session(session_level_domain_admin, 0, domain);
    log_capture log(log_category::webserver, 5);
    // A duration alone chooses no extension. The caller still gets 200 with an empty list, and
    // only the log tells why.
    EXPECT_EQ(domain_list(domain, "duration=60"), R"(200 application/json {"registered":true,"extensions":{}})");
    EXPECT_NE(log.text().find("Need either ext or parm parameter to filter extensions"), std::string::npos);
    EXPECT_EQ(domain_list(domain, "", "POST"), "404  ");
    EXPECT_EQ(user(a40, "", "DELETE"), "404  ");
    EXPECT_NE(log.text().find("REST: Unsupported call"), std::string::npos);
}

TEST_F(registration_history_views, another_domain_is_refused) {
    // The refusals cover a user of another domain, a user of the same domain asking for someone
    // else's account or for the domain's summary, and an administrator of another domain.
    bind_session(session_level_user, o40, other);
    EXPECT_EQ(user(a40, "format=raw"), "403  ");
    EXPECT_EQ(domain_list(domain, "ext=40"), "403  ");
    bind_session(session_level_user, a41, domain);
    EXPECT_EQ(user(a40, "format=raw"), "403  ");
    EXPECT_EQ(domain_list(domain, "ext=40"), "403  ");
    bind_session(session_level_domain_admin, 0, other);
    EXPECT_EQ(domain_list(domain, "ext=40"), "403  ");
}

}  // namespace
