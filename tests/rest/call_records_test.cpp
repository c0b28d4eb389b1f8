// The call record resources called as the dispatcher calls them, on the
// world of rest_fixture.h: the rows a demonstration record writes (the
// domain first, the link last, each member in its own column), the day
// walk of a list bounded by the recorded days whatever the start, the
// query's ids accumulating and the page bounds, the CSTA frame of a REST
// request, the report's recipients and the credit amounts a request may
// store.
#include <gtest/gtest.h>

#include <string>

#include "db/schema.h"
#include "rest/call_records.h"
#include "rest/cdr_email.h"
#include "rest/csta_requests.h"
#include "rest/demo_records.h"
#include "rest/prepaid_credit.h"
#include "rest_fixture.h"
#include "tests/test_util.h"

namespace {

// The handlers are called without the router, so the session bound in `SetUp` stands for the
// caller. `record` writes straight to the disk table and `list` returns the whole queued answer,
// which is a bare count when the query has neither a page nor an id, and an array otherwise.
class call_records : public rest_world {
protected:
    // The base builds the world first; the session is then bound to no domain, which the lists
    // across domains below rely on. A test that needs fewer rights binds its own session.
    void SetUp() override {
        rest_world::SetUp();
        bind_session(session_level_super_admin, 0, 0);
    }
    // A listed record of the domain on that day; its row.
    int32_t record(int32_t in, const char* call_id, const char* day) {
        // The day is eight digits, year first, so the order of the texts is the order of the
        // dates.
        disk_table& cdr = disk_table_of(table_id::cdr);
        const int32_t row = cdr.new_row(false);
        cdr.set(row, str("d"), str(in, 0), false);
        cdr.set(row, str("y"), str(day), false);
        cdr.set(row, str("i"), str(call_id), true);
        return row;
    }
    // Domain 0 asks for the records of every domain, as the count of 2 in the day walk test shows.
    std::string list(int32_t in, const std::string& query) {
        rest_cdrs(*c, in, 0, str("GET"), str(), str(query.c_str()));
        return queued_answer();
    }
};

TEST_F(call_records, a_demonstration_record_fills_each_table_with_domain_and_link) {
    // The body mixes members that are stored with ones that must not be: "p" has no place in the
    // record's row, "u" is a number where a string is expected, and the "ivr" element is no object
    // at all.
    rest_domain_demo(*c, domain, str("POST"),
                     str("{\"i\":\"call-1\",\"f\":\"<sip:40@pbx.example>\",\"p\":\"not-copied\","
                         "\"ext\":[{\"sd\":\"sd-1\",\"ua\":\"phone/1\",\"u\":5}],\"ivr\":[5],"
                         "\"trunk\":[{\"i\":\"7\"}],\"recs\":[{\"f\":\"r.wav\"}]}"),
                     str("cdr"));
    EXPECT_EQ(queued_answer(), "200 application/json true");
    disk_table& cdr = disk_table_of(table_id::cdr);
    const int call = cdr.find(str("i"), str("call-1"));
    // `find` gives 0 for no match, so the test stops here instead of reading columns of row 0.
    ASSERT_GT(call, 0);
    EXPECT_EQ(text(cdr.get(call, str("d"))), std::to_string(domain));
    EXPECT_EQ(text(cdr.get(call, str("f"))), "<sip:40@pbx.example>");
    EXPECT_EQ(text(cdr.get(call, str("p"))), "") << "no column beyond the table's members";
    disk_table& ext = disk_table_of(table_id::cdre);
    const int leg = ext.find(str("cid"), str("call-1"));
    ASSERT_GT(leg, 0);
    EXPECT_EQ(text(ext.get(leg, str("d"))), std::to_string(domain));
    EXPECT_EQ(text(ext.get(leg, str("sd"))), "sd-1");
    EXPECT_EQ(text(ext.get(leg, str("ua"))), "phone/1");
    // Columns whose member is missing from the element stay empty.
    EXPECT_EQ(text(ext.get(leg, str("s"))), "");
    EXPECT_EQ(text(ext.get(leg, str("dl"))), "");
    EXPECT_EQ(text(ext.get(leg, str("u"))), "") << "a number is no string member";
    disk_table& states = disk_table_of(table_id::cdri);
    const int state = states.find(str("cid"), str("call-1"));
    ASSERT_GT(state, 0) << "an element that is no object still gets its row";
    EXPECT_EQ(text(states.get(state, str("d"))), std::to_string(domain));
    EXPECT_EQ(text(disk_table_of(table_id::cdrt).get(disk_table_of(table_id::cdrt).find(str("cid"), str("call-1")),
                                                      str("i"))),
              "7");
    EXPECT_EQ(text(disk_table_of(table_id::recs).get(disk_table_of(table_id::recs).find(str("c"), str("call-1")),
                                                      str("f"))),
              "r.wav");

    // The first body lacks the call id "i" that the other tables link to; the second has one but
    // comes under a segment other than "cdr". Both get the same 404.
    for (const auto& [segment, body] : {std::pair{"cdr", "{\"f\":\"no id\"}"}, {"other", "{\"i\":\"call-2\"}"}}) {
        rest_domain_demo(*c, domain, str("POST"), str(body), str(segment));
        EXPECT_EQ(queued_answer(), "404  ") << segment;
    }
    // This one goes through the router, to show that a domain administrator is refused even for
    // the own domain.
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(route_answer("/rest/domain/pbx.example/demo/cdr", "POST"), "HTTP/1.1 403 Permission Denied");
    EXPECT_EQ(cdr.find(str("i"), str("call-3")), 0);
}

TEST_F(call_records, the_day_walk_stays_within_the_recorded_days) {
    record(domain, "a", "20240301");
    record(domain, "b", "20240305");
    // Lies between the other two days, so it would show up in the counts if the domain were not
    // respected.
    record(other, "c", "20240303");
    // Starts below every date would walk for ever without the bound.
    for (const char* start : {"        ", "00000000", "!!!!!!!!"}) {
        id_set rows;
        select_cdrs(rows, domain, str(start), str("99991231"));
        EXPECT_EQ(rows.size(), 2) << start;
    }
    // From the 2nd to the 10th the domain has just "b"; with domain 0 the other domain's "c" of
    // the 3rd is added, which makes 2.
    EXPECT_EQ(list(domain, "start=20240302&end=20240310"), "200 application/json 1");
    EXPECT_EQ(list(0, "start=20240302&end=20240310"), "200 application/json 2");
    // Without a start the walk reaches back to "a" on the 1st, while "b" on the 5th is past the
    // end.
    EXPECT_EQ(list(domain, "end=20240303"), "200 application/json 1") << "from the domain's first day";
}

TEST_F(call_records, ids_accumulate_and_pages_are_bounded) {
    const int32_t a = record(domain, "a", "20240301");
    const int32_t b = record(domain, "b", "20240301");
    // One "id" may hold several rows parted by blanks, and a repeated "id" adds to them. The
    // answer keeps the order asked for: b comes before a although its row was made later.
    const std::string listed = list(domain, "id=" + std::to_string(b) + "%20" + std::to_string(a) + "&id=0");
    EXPECT_EQ(listed.find("\"call_id\":\"b\""), listed.find("\"call_id\"")) << listed;
    EXPECT_NE(listed.find("\"call_id\":\"a\""), std::string::npos) << listed;
    // Row 0 is no record, yet it is answered with an object of empty members and not left out.
    EXPECT_NE(listed.find("{\"id\":0,\"call_id\":\"\""), std::string::npos) << listed;
    for (const char* query : {"page=0&size=10", "page=1&size=0", "page=-3&size=5", "id="})
        EXPECT_EQ(list(domain, query), "200 application/json []") << query;
    // Both records fit on page 1 at size 10, so the empty answer shows that page 2 was used.
    EXPECT_EQ(list(domain, "page=1&size=10&page=2"), "200 application/json []") << "the last page wins";
}

TEST_F(call_records, a_csta_request_is_framed_under_invoke_id_0001) {
    // The header is 8 bytes: two zeros, the length in two bytes, high byte first, and the four
    // digits of the invoke id. The length counts the header too: 100 + 8 = 108 = 0x6c.
    const str frame = csta_request_frame(str(std::string(100, 'x').c_str()));
    ASSERT_EQ(frame.length(), 108);
    // The literal is split so that the digits of the id are not read as part of the hex escape,
    // and the size is given because the text starts with zero bytes.
    EXPECT_EQ(text(frame.left(8)), std::string("\0\0\0\x6c" "0001", 8));
    // 65527 + 8 = 65535 is the most a two-byte length can hold; one byte more yields an empty
    // frame, not a cut one.
    EXPECT_EQ(csta_request_frame(str(std::string(65527, 'x').c_str())).length(), 65535);
    EXPECT_TRUE(csta_request_frame(str(std::string(65528, 'x').c_str())).empty());
}

TEST_F(call_records, report_recipients_and_credit_amounts) {
    EXPECT_EQ(text(cdr_report_recipients(str(" a@x.test ; ;b@x.test\r\n;c@x.test;d@x\ntest"))), "a@x.test;c@x.test");
    // An amount is an optional minus, digits, and optionally a point with digits on both sides.
    // The empty text passes too; a plus sign, an exponent or a trailing blank does not.
    const std::pair<const char*, bool> amounts[] = {{"", true},      {"12", true},   {"-12.50", true}, {"0.001", true},
                                                    {"abc", false},  {"1.", false},  {".5", false},    {"+1", false},
                                                    {"1.2.3", false}, {"1 ", false}, {"-", false},     {"1e3", false}};
    for (const auto& [amount, valid] : amounts) EXPECT_EQ(is_credit_amount(str(amount)), valid) << amount;
}

}  // namespace
