// The call history of a user on the world of rest_fixture.h, on the hand
// clock: records of extension 41 in "cdre" newest first with the count of
// recent unread missed calls, the filter, paging, the names from the
// address book, and the marks a POST sets on the account's own records
// only.  tests/app/address_book_interop.cpp reads the history of real
// calls over HTTPS.
#include "rest/call_history.h"

#include <gtest/gtest.h>

#include <string>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "core/json.h"
#include "db/schema.h"
#include "provisioning/number_formats.h"
#include "rest_fixture.h"

namespace {

class call_history : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        bind_session(session_level_user, a41, domain);
    }
    // A record of `owner` that started `age_s` seconds ago (written, as
    // the disk table keeps only one row's plain columns in memory).
    int32_t record(int32_t owner, int64_t age_s, const char* from, const char* type = "") {
        const int32_t id = disk_row(table_id::cdre, {{"u", std::to_string(owner)},
                                                     {"f", from},
                                                     {"t", "<sip:41@pbx.example>"},
                                                     {"ct", type},
                                                     {"i", "call-" + std::to_string(age_s)}});
        disk_table_of(table_id::cdre).set(id, str("s"), format_seconds_ms(hand_wall_ms.load() - age_s * 1000), true);
        return id;
    }
    std::string request(int32_t account, const char* method, const std::string& query, const std::string& body = "") {
        sent().clear();
        rest_user_history(*c, account, str(method), str(body.c_str()), str(query.c_str()));
        std::string s = sent();
        size_t at = s.find("\r\n\r\n");
        return s.substr(s.find(' ') + 1, 3) + " " + (at == std::string::npos ? "" : s.substr(at + 4));
    }
    json_value list(const std::string& query = "") {
        std::string answer = request(a41, "GET", query);
        EXPECT_EQ(answer.substr(0, 4), "200 ");
        return json_value(str(answer.substr(4).c_str()));
    }
    static std::string ids(const json_value& v) {
        std::string out;
        for (const json_value& item : v.get_array(str("data")).items())
            out += (out.empty() ? "" : ",") + std::to_string(item.get_int(str("id")));
        return out;
    }
    static std::string column(int32_t row, const char* name) {
        return std::string(disk_table_of(table_id::cdre).get(row, str(name)).view());
    }
};

}  // namespace

// Newest first; missed counts unread missed calls of the last day only
// (neither older ones nor one dated in the future); the filter is a
// case-sensitive part of From or To; "read" and "deleted" marks.
TEST_F(call_history, lists_newest_first_and_counts_recent_unread_missed_calls) {
    int32_t old_missed = record(a41, 86401, "\"Old\" <sip:42@pbx.example>", "m");
    int32_t answered = record(a41, 600, "\"Bob Bauer\" <sip:42@pbx.example>");
    int32_t missed = record(a41, 60, "\"Carla\" <sip:43@pbx.example>", "m");
    record(a40, 30, "\"Carla\" <sip:43@pbx.example>", "m");
    int32_t future = record(a41, -120, "\"Later\" <sip:44@pbx.example>", "m");
    json_value v = list();
    EXPECT_EQ(ids(v), std::to_string(future) + "," + std::to_string(missed) + "," + std::to_string(answered) + "," +
                          std::to_string(old_missed));
    EXPECT_EQ(v.get_int(str("total")), 4);
    EXPECT_EQ(v.get_int(str("missed")), 1);
    EXPECT_EQ(v.get_int(str("missedspan")), 86400);

    EXPECT_EQ(ids(list("filter=Bob")), std::to_string(answered));
    EXPECT_EQ(ids(list("filter=bob")), "");
    EXPECT_EQ(list("filter=41@pbx").get_int(str("total")), 4);
    json_value page = list("page=2&size=3");
    EXPECT_EQ(ids(page), std::to_string(old_missed));
    EXPECT_EQ(page.get_int(str("total")), 4);
    EXPECT_EQ(ids(list("page=0&size=0")), ids(list("page=1")));

    EXPECT_EQ(request(a41, "POST", "id=" + std::to_string(missed), R"({"read":"1","cmc":"77","deleted":1})"),
              "200 true");
    EXPECT_EQ(column(missed, "rd"), "1");
    EXPECT_EQ(column(missed, "cmc"), "77");
    EXPECT_EQ(column(missed, "dl"), "");
    EXPECT_EQ(list().get_int(str("missed")), 0);
    EXPECT_EQ(request(a41, "POST", "id=" + std::to_string(answered), R"({"deleted":"1"})"), "200 true");
    v = list();
    EXPECT_EQ(v.get_int(str("total")), 3);
    EXPECT_EQ(ids(v).find(std::to_string(answered) + ","), std::string::npos);
}

// The names of the parties come from the user's address book, else from
// the display name; the numbers in the domain's dialling form.
TEST_F(call_history, names_come_from_the_address_book_before_the_display_name) {
    int32_t call = record(a41, 10, "\"Display\" <sip:+4930123456@pbx.example>");
    record(a41, 5, "<sip:+4930999@pbx.example>");
    json_value v = list();
    ASSERT_EQ(v.get_array(str("data")).items().size(), 2u);
    EXPECT_EQ(std::string(v.get_array(str("data")).items().at(1).get_string(str("from-name")).view()), "Display");
    EXPECT_EQ(std::string(v.get_array(str("data")).items().at(0).get_string(str("from-name")).view()), "");
    row(table_id::adrbook, {{"domain", std::to_string(domain)},
                            {"user", std::to_string(a41)},
                            {"first", "Ann"},
                            {"name", "Lee"},
                            {"number", std::string(to_global_number(domain, str("+4930123456")).view())}});
    v = list();
    const json_value& item = v.get_array(str("data")).items().at(1);
    EXPECT_EQ(item.get_int(str("id")), call);
    EXPECT_EQ(std::string(item.get_string(str("from-name")).view()), "Ann Lee");
    EXPECT_EQ(std::string(item.get_string(str("call_id")).view()), "call-10");
}

// Only the account's own records change; other users are refused.
TEST_F(call_history, another_accounts_record_stays_and_other_users_are_refused) {
    int32_t foreign = record(a40, 10, "<sip:42@pbx.example>", "m");
    EXPECT_EQ(request(a41, "POST", "id=" + std::to_string(foreign), R"({"read":"1","deleted":"1"})"), "200 true");
    EXPECT_EQ(request(a41, "POST", "id=999", R"({"read":"1"})"), "200 true");
    EXPECT_EQ(column(foreign, "rd"), "");
    EXPECT_EQ(column(foreign, "dl"), "");
    EXPECT_EQ(request(a40, "GET", ""), "403 ");
    log_capture log(log_category::webserver, 4);
    EXPECT_EQ(request(a41, "DELETE", ""), "404 ");
    EXPECT_NE(log.text().find("REST: Unsupported call for user history"), std::string::npos);
}
