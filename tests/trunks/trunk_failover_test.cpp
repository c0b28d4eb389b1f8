// Trunk failover by the trunk's "failover" over a table of statuses, and
// the failure notice that each allowed failover sends.
#include "trunks/trunk_failover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calls/call_state_services.h"
#include "system/system_notice.h"
#include "trunk_call_world.h"

namespace {

using namespace trunk_call_world;

// The parts of a notice that the tests compare, copied into std::string.
struct failover_notice {
    int setting;
    std::string subject, body;
};
// File-wide because the sender's lambda captures nothing; SetUp empties it for each test.
std::vector<failover_notice> failover_notices;

struct trunk_failover_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        failover_notices.clear();
        set_system_notice_sender([](int32_t, int setting, const str& subject, const str& body, const str&) {
            failover_notices.push_back({setting, text(subject), text(body)});
        });
        call_state_services& hooks = call_state_services_to_install();
        hooks.domain_language = [](int32_t) { return str("de"); };
        // Spells out its arguments instead of translating, so an expected text such as
        // "g:trunk_fail_subj1:de" shows which item was asked for and that the domain's language
        // was passed on.
        hooks.translate_text = [](const str& page, const str& item, const str& language) {
            return page + str(":") + item + str(":") + language;
        };
        set_cells(table(table_id::domains), 1, {{"name", "pbx.example"}});
        set_cells(table(table_id::trunks), 4, {{"name", "carrier"}, {"domain", "1"}});
    }
    void TearDown() override {
        set_system_notice_sender(nullptr);
        // The hooks are process-wide, so the fake translation must not outlast the test.
        call_state_services_to_install() = call_state_services{};
    }
};

// "only_5xx": 500 and above and 408; "except_busy": all but 486; any
// other value: never, and then no notice.  A CO line that could not be had
// asks with 500.
TEST_F(trunk_failover_fixture, the_trunks_setting_decides_by_status) {
    struct failover_case {
        const char* failover;
        int32_t status;
        bool allowed;
    };
    // 408 is the one status below 500 that "only_5xx" lets through. "Always" and "only_5xx " with
    // a trailing blank are refused, so the setting is compared exactly.
    const failover_case cases[] = {
        {"only_5xx", 408, true},     {"only_5xx", 404, false},    {"only_5xx", 486, false},
        {"only_5xx", 503, true},     {"only_5xx", 500, true},     {"except_busy", 486, false},
        {"except_busy", 480, true},  {"except_busy", 600, true},  {"except_busy", 500, true},
        {"always", 486, true},       {"always", 404, true},       {"", 503, false},
        {"Always", 503, false},      {"only_5xx ", 503, false},
    };
    // A running total, as the notices are not cleared between cases. Each allowed case adds 1 and
    // it ends at 8; a notice sent for a refused case would show at once.
    size_t sent = 0;
    for (const failover_case& c : cases) {
        // Rewrites the same trunk's setting for each case, so no other row is involved.
        set_cells(table(table_id::trunks), 4, {{"failover", c.failover}});
        EXPECT_EQ(trunk_failover_allowed(4, c.status, str("0301234"), str()), c.allowed)
            << "'" << c.failover << "' " << c.status;
        sent += c.allowed;
        EXPECT_EQ(failover_notices.size(), sent) << "one notice per allowed failover";
    }
}

TEST_F(trunk_failover_fixture, the_notice_names_trunk_domain_status_and_number_in_the_domains_language) {
    set_cells(table(table_id::trunks), 4, {{"failover", "always"}});
    // The last argument is the answer's status line. It follows the body after an empty line; the
    // second call passes none, and its body ends after a single line break.
    ASSERT_TRUE(trunk_failover_allowed(4, 503, str("0301234"), str("SIP/2.0 503 Service Unavailable")));
    ASSERT_TRUE(trunk_failover_allowed(4, 486, str("0305678"), str()));
    // Both entries are indexed below, so the count has to be right first.
    ASSERT_EQ(failover_notices.size(), 2u);
    EXPECT_EQ(failover_notices[0].setting, setting_email_trunk_failover);
    // The trunk appears as name@domain between the two translated parts, and the status closes the
    // subject.
    EXPECT_EQ(failover_notices[0].subject, "g:trunk_fail_subj1:de carrier@pbx.example g:trunk_fail_subj2:de 503");
    EXPECT_EQ(failover_notices[0].body,
              "g:trunk_fail_body1:de 0301234 g:trunk_fail_body2:de\r\n\r\nSIP/2.0 503 Service Unavailable");
    EXPECT_EQ(failover_notices[1].body, "g:trunk_fail_body1:de 0305678 g:trunk_fail_body2:de\r\n");
}

}  // namespace
