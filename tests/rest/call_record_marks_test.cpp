// The called-back marks, the message templates and the hunt group's dial
// test on the world of rest_fixture.h: marks only on the account's own
// records of its domain, by "from" and "to" or by Call-ID; templates as
// stored; the dial test's call object and its rights.
#include "rest/call_record_marks.h"

#include <gtest/gtest.h>

#include <string>

#include "db/disk_table.h"
#include "rest/hunt_dial.h"
#include "rest/message_templates.h"
#include "rest_fixture.h"

namespace {

// Each test works on the stored rows and not only on the answer: `record` writes a call and one
// leg joined to it by the call id, `post` runs the handler directly and takes its queued answer,
// and `mark` reads the column back from the disk table.
class call_record_marks : public rest_world {
protected:
    // A record of the domain with a leg of the account.
    int32_t record(const char* call_id, const char* from, const char* to, int32_t in, int32_t leg) {
        // The domain goes into both rows and the leg's "u" holds the account; the tests vary these
        // two to make a record another account's or another domain's.
        const int32_t r = disk_row(table_id::cdr, {{"i", call_id}, {"f", from}, {"t", to}, {"d", std::to_string(in)}});
        disk_row(table_id::cdre, {{"cid", call_id}, {"u", std::to_string(leg)}, {"d", std::to_string(in)}});
        return r;
    }
    static std::string mark(int32_t r) {
        // Empty both where no mark was ever stored and where one has been cleared.
        return std::string(disk_table_of(table_id::cdr).get(r, str("calledback")).view());
    }
    std::string post(int32_t account, const std::string& body, const char* method = "POST") {
        rest_account_update_cdrs(*c, domain, account, str(method), cell(body));
        return queued_answer();
    }
};

TEST_F(call_record_marks, only_the_accounts_own_records_change) {
    const int32_t missed = record("call-1", "<sip:40@pbx.example>", "<sip:41@pbx.example>", domain, a41);
    const int32_t again = record("call-2", "<sip:40@pbx.example>", "<sip:41@pbx.example>", domain, a41);
    // Same "from" and "to" as the two above, so only the account on its leg keeps this one from
    // being marked.
    const int32_t not_ours = record("call-3", "<sip:40@pbx.example>", "<sip:41@pbx.example>", domain, a40);
    const int32_t foreign = record("call-4", "<sip:40@pbx.example>", "<sip:41@pbx.example>", other, a41);
    bind_session(session_level_user, a41, domain);
    const std::string pair = R"("from":"<sip:40@pbx.example>","to":"<sip:41@pbx.example>")";
    EXPECT_EQ(post(a41, "{" + pair + R"(,"calledback":"true"})"), "200 application/json true");
    EXPECT_EQ(mark(missed) + mark(again) + "|" + mark(not_ours) + "|" + mark(foreign), "truetrue||");
    // Leaving out "calledback" clears the marks, again on both records that match the pair.
    EXPECT_EQ(post(a41, "{" + pair + "}"), "200 application/json true");
    EXPECT_EQ(mark(missed) + mark(again), "");
    // By Call-ID just "call-2" changes: 5 is no string, "nothing" matches no record, "call-3" has
    // the leg of a40 and "call-4" lies in the other domain. None of them turns the answer into a
    // refusal.
    EXPECT_EQ(post(a41, R"({"viewedcdrs":[5,"call-2","call-3","call-4","nothing"]})"), "200 application/json true");
    EXPECT_EQ(mark(missed) + "|" + mark(again) + "|" + mark(not_ours) + "|" + mark(foreign), "|true||");
    EXPECT_EQ(post(a41, "", "GET"), "200 application/json {}");
    EXPECT_EQ(post(a41, "", "PUT"), "404  ");
    // The session is still that of a41, so naming another account of the same domain is refused.
    EXPECT_EQ(post(a40, R"({"viewedcdrs":["call-1"]})"), "403  ");
    EXPECT_EQ(mark(missed), "");
}

TEST_F(call_record_marks, message_templates_are_shown_as_stored) {
    bind_session(session_level_user, a41, domain);
    rest_account_msgtempl(*c, domain, a41, str("GET"), str());
    EXPECT_EQ(queued_answer(), R"(200 application/json {"groups":[],"messages":[]})");
    // Both columns hold JSON text on the domain's row. The answer embeds it as arrays, not as
    // quoted strings; while they were unset it showed empty arrays.
    memory_table(table_id::domains).set(domain, str("msggrp"), str(R"(["Sales"])"), db_write::none);
    memory_table(table_id::domains).set(domain, str("msgpre"), str(R"([{"text":"On my way"}])"), db_write::none);
    rest_account_msgtempl(*c, domain, a41, str("GET"), str());
    EXPECT_EQ(queued_answer(), R"(200 application/json {"groups":["Sales"],"messages":[{"text":"On my way"}]})");
    rest_account_msgtempl(*c, domain, a41, str("POST"), str());
    EXPECT_EQ(queued_answer(), "404  ");
    rest_account_msgtempl(*c, domain, a40, str("GET"), str());
    EXPECT_EQ(queued_answer(), "403  ");
}

TEST_F(call_record_marks, the_hunt_dial_test_needs_a_domain_administrator) {
    log_capture log(log_category::app, 7);
    bind_session(session_level_domain_admin, 0, other);
    rest_hunt_dial(*c, hunt, str("GET"), str("40"));
    EXPECT_EQ(queued_answer(), "403  ");
    bind_session(session_level_domain_admin, 0, domain);
    rest_hunt_dial(*c, hunt, str("POST"), str("40"));
    EXPECT_EQ(queued_answer(), "404  ");
    // The capture has run since the start of the test, so this covers both refusals above: neither
    // the 403 nor the 404 got as far as dialling.
    EXPECT_EQ(log.text().find("Hunt: Click to hunt"), std::string::npos);
    rest_hunt_dial(*c, hunt, str("GET"), str("40"));
    EXPECT_EQ(queued_answer(), "200 application/json true");
    EXPECT_NE(log.text().find("Hunt: Click to hunt 40"), std::string::npos) << log.text();
}

}  // namespace
