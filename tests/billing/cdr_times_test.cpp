// The shared pieces of the call-detail records: 14-digit local times, the
// extension CDR's local date, the call snapshot that a hung-up leg keeps,
// and the extensions' last activity with its hourly row write.
#include "billing/cdr_times.h"

#include "billing/call_snapshot.h"
#include "billing/extension_lastcall.h"
#include "cdr_world.h"

namespace {

TEST_F(cdr_world, compact_times_and_start_dates_in_their_zones) {
    struct time_case {
        const char* zone;
        uint32_t seconds;
        const char* compact;
    };
    const time_case cases[] = {
        {"GMT", 1625095800, "20210630233000"},
        {"Test/East2", 1625095800, "20210701013000"},
        {"", 1625095800, "20210630233000"},          // no zone: GMT
        {"Nowhere/Else", 1625095800, "20210630233000"},  // unknown zone: GMT
        {"GMT", 0, "19700101000000"},
    };
    for (const time_case& c : cases) EXPECT_EQ(text(cdr_compact_time(c.seconds, str(c.zone))), c.compact) << c.zone;
    // The extension's zone, else its domain's.
    EXPECT_EQ(text(cdr_start_date(a201, str("1625095800.500"))), "20210701");
    setting(setting_timezone, "GMT");
    memory_table(table_id::domains).set(domain, str("tz"), str(), db_write::none);
    EXPECT_EQ(text(cdr_start_date(a201, str("1625095800.500"))), "20210630");
    EXPECT_EQ(text(cdr_start_date(a201, str("no digits"))), "19700101");
    str cache;
    cdr_cached_local_time(cache, str("Test/East2"));
    EXPECT_EQ(text(cache).substr(0, 19), "2024 03 07 14:05:09");
    advance_clock_s(3600);
    cdr_cached_local_time(cache, str("Test/East2"));  // one reading per cache
    EXPECT_EQ(text(cache).substr(0, 19), "2024 03 07 14:05:09");
}

// The fifteen columns of the CDR and who transferred the call.
TEST_F(cdr_world, the_snapshot_keeps_sixteen_columns_as_strings) {
    db_table& calls = memory_table(table_id::cobjs);
    calls.set(call, str("missed"), str("7 9"), db_write::none);
    calls.set(call, str("referred_by"), str("<sip:202@sales>"), db_write::none);
    EXPECT_EQ(text(call_cdr_snapshot(call)),
              R"({"cdrid":"","id":"call-1@pbx","domain":"1","from":"\"Alice\" <sip:201@sales>",)"
              R"("to":"<sip:4930123456@sales;user=phone>","cmc":"","lang":"de","iu":"","type":"extcall",)"
              R"("t0":"1709813000.250","dw":"","dr":"","dh":"","ia":"","missed":"7 9",)"
              R"("referred_by":"<sip:202@sales>"})");
    json_value snapshot(call_cdr_snapshot(call));
    calls.set(call, str("type"), str("attendant"), db_write::none);
    calls.set(call, str("referred_by"), str(), db_write::none);
    calls.set(call, str("wuc"), str("later"), db_write::none);
    EXPECT_EQ(text(cdr_value(snapshot, call, str("type"))), "extcall");  // as it was
    EXPECT_EQ(text(cdr_value(snapshot, call, str("referred_by"))), "<sip:202@sales>");
    EXPECT_EQ(text(cdr_value(snapshot, call, str("wuc"))), "later");  // not kept: the live column
    EXPECT_EQ(text(call_cdr_snapshot(9999)).substr(0, 22), R"({"cdrid":"","id":"","d)");
}

// The first stamp (and one more than an hour after the last) is written at
// once; one within the hour changes only the row in memory.
TEST_F(cdr_world, last_activity_is_written_at_most_once_an_hour) {
    db_table& extensions = memory_table(table_id::extensions);
    int32_t row = memory_table(table_id::users).get(a201, str("id")).to_int();
    set_extension_lastcall(a201);
    EXPECT_EQ(text(extensions.get(row, str("lastcall"))), "1709813109.000");
    EXPECT_EQ(text(extensions.read_stored_column(row, str("lastcall"))), "1709813109.000");
    advance_clock_ms(600000);
    set_extension_lastcall(a201);
    EXPECT_EQ(text(extensions.get(row, str("lastcall"))), "1709813709.000");
    EXPECT_EQ(text(extensions.read_stored_column(row, str("lastcall"))), "1709813109.000");
    advance_clock_ms(3600000);  // an hour after the last stamp, not more
    set_extension_lastcall(a201);
    EXPECT_EQ(text(extensions.read_stored_column(row, str("lastcall"))), "1709813109.000");
    advance_clock_ms(3601000);
    set_extension_lastcall(a201);
    EXPECT_EQ(text(extensions.read_stored_column(row, str("lastcall"))), "1709820910.000");
    extensions.set(row, str("lastcall"), str("garbage"), db_write::none);
    advance_clock_ms(1000);
    set_extension_lastcall(a201);  // unreadable: long ago
    EXPECT_EQ(text(extensions.read_stored_column(row, str("lastcall"))), "1709820911.000");
    // Other kinds and unknown accounts change nothing.
    uint32_t rows = extensions.row_count();
    set_extension_lastcall(group);
    set_extension_lastcall(4711);
    EXPECT_EQ(extensions.row_count(), rows);
}

}  // namespace
