// The date columns of recordings and call records at start: dated in the
// time zone of their domain, from their own start time; placeholders kept
// while there is only one domain; recordings without a call record of their
// own domain deleted with their audio file.
#include "db/recording_dates.h"

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "core/file.h"
#include "core/format.h"
#include "core/time_zone.h"
#include "db/installs.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "tests/test_util.h"

namespace {

void no_setting(int, str& out) { out.clear(); }
str read_zone_file(const str& name) { return read_file(name, true); }

struct recording_dates : testing::Test {
    log_capture log{log_category::general, 0};
    disk_table& recs = disk_table_of(table_id::recs);
    disk_table& cdri = disk_table_of(table_id::cdri);
    disk_table& cdr = disk_table_of(table_id::cdr);
    db_table& domains = memory_table(table_id::domains);

    void SetUp() override {
        install_db();
        set_db_setting_reader(no_setting);
        init_tables();
        // One hour ahead of UTC all year; without a system zone the rest is GMT.
        write_file(str("<?xml version=\"1.0\"?><timezones><zone name=\"Africa/Lagos\"><gmt_offset>3600"
                       "</gmt_offset><dst_offset>0</dst_offset></zone></timezones>"),
                   str("timezones.xml"));
        set_time_zone_web_files(read_zone_file);
        load_time_zones();
    }
    int add_domain(const char* zone) {
        int id = domains.new_row(false);
        domains.set(id, str("tz"), str(zone), db_write::silent);
        return id;
    }
    int add_call(const char* call_id, int domain, const char* from, const char* to) {
        int id = cdri.new_row(false);
        cdri.set(id, str("cid"), str(call_id), false);
        cdri.set(id, str("d"), str(domain, 0), false);
        cdri.set(id, str("f"), str(from), false);
        cdri.set(id, str("t"), str(to), false);
        cdri.write_row(id);
        return id;
    }
    // A recording with its audio file "recordings/<call id>.wav".
    int add_recording(const char* call_id, int domain, const char* time, const char* date) {
        str file("recordings/%s.wav", format_arg_cstr(call_id));
        write_file(str("RIFF"), file);
        int id = recs.new_row(false);
        recs.set(id, str("c"), str(call_id), false);
        recs.set(id, str("d"), str(domain, 0), false);
        recs.set(id, str("t"), str(time), false);
        recs.set(id, str("f"), file, false);
        recs.set(id, str("r"), str(date), false);
        recs.write_row(id);
        return id;
    }
    int add_cdr(int domain, const char* start, const char* date) {
        int id = cdr.new_row(false);
        cdr.set(id, str("d"), str(domain, 0), false);
        cdr.set(id, str("t0"), str(start), false);
        cdr.set(id, str("y"), str(date), false);
        cdr.write_row(id);
        return id;
    }
    std::string get(disk_table& t, int id, const char* column) { return text(t.get(id, str(column))); }
};

// The recording's own start (23:59:59 UTC on 1 January, already 2 January
// in its domain) gives the date, not the call record's; the call record's
// "f" and "t" are copied.
TEST_F(recording_dates, recording_dated_from_its_own_time_in_its_domain) {
    int d = add_domain("Africa/Lagos");
    add_call("call-1", d, "201", "1000000000");
    int r = add_recording("call-1", d, "86399.250", "");
    upgrade_recordings();
    ASSERT_TRUE(recs.exists(r));
    EXPECT_EQ(get(recs, r, "r"), "19700102");
    EXPECT_EQ(get(recs, r, "F"), "201");
    EXPECT_EQ(get(recs, r, "T"), "1000000000");
    // The row file holds all three.
    std::map<str, str> stored = parse_row_file(read_file(row_file_path(str("recs"), r), true));
    EXPECT_EQ(text(stored[str("r")]), "19700102");
    EXPECT_EQ(text(stored[str("T")]), "1000000000");
    EXPECT_TRUE(file_exists(str("recordings/call-1.wav")));
}

// Without a call record, with one of another domain, or in a domain that no
// longer exists, a recording is deleted with its file.
TEST_F(recording_dates, recordings_that_cannot_be_tied_are_deleted_with_their_files) {
    int d = add_domain("Africa/Lagos");
    int other = add_domain("");
    add_call("foreign", other, "1", "2");
    add_call("gone", 9, "1", "2");
    int missing = add_recording("missing", d, "100", "");
    int foreign = add_recording("foreign", d, "100", "");
    int gone = add_recording("gone", 9, "100", "");
    upgrade_recordings();
    for (int id : {missing, foreign, gone}) EXPECT_FALSE(recs.exists(id)) << id;
    for (const char* name : {"missing", "foreign", "gone"}) {
        EXPECT_FALSE(file_exists(str("recordings/%s.wav", format_arg_cstr(name)))) << name;
        EXPECT_NE(
            log.text().find("Could not upgrade call recording recordings/" + std::string(name) + ".wav, deleting it"),
            std::string::npos)
            << log.text();
    }
    EXPECT_FALSE(file_exists(row_file_path(str("recs"), missing)));
}

// A recording row naming a file outside the working directory loses the row
// but never that file.
TEST_F(recording_dates, a_file_outside_the_working_directory_is_left_alone) {
    add_domain("");
    write_file(str("keep"), str("outside.txt"));
    int id = recs.new_row(false);
    recs.set(id, str("c"), str("x"), false);
    recs.set(id, str("d"), str("1"), false);
    recs.set(id, str("f"), str("recordings/../outside.txt"), true);
    upgrade_recordings();
    EXPECT_FALSE(recs.exists(id));
    EXPECT_TRUE(file_exists(str("outside.txt")));
}

// The placeholder date is upgraded only when there is more than one domain.
TEST_F(recording_dates, placeholder_dates_need_a_second_domain) {
    int d = add_domain("Africa/Lagos");
    add_call("call-1", d, "201", "202");
    int kept = add_recording("call-1", d, "86399", "00000000");
    int orphan = add_recording("orphan", d, "86399", "00000000");
    upgrade_recordings();
    EXPECT_EQ(get(recs, kept, "r"), "00000000");
    EXPECT_TRUE(recs.exists(orphan));

    add_domain("");
    upgrade_recordings();
    EXPECT_EQ(get(recs, kept, "r"), "19700102");
    EXPECT_FALSE(recs.exists(orphan));
    EXPECT_FALSE(file_exists(str("recordings/orphan.wav")));
}

// Call records: empty and placeholder dates, in the domain's zone; a domain
// that no longer exists falls back to the system's zone (GMT here).
TEST_F(recording_dates, call_records_dated_in_their_domain) {
    int d = add_domain("Africa/Lagos");
    int ahead = add_cdr(d, "86399", "");
    int placeholder = add_cdr(d, "86399.999", "00000000");
    int gone = add_cdr(7, "86399", "");
    int dated = add_cdr(d, "86399", "20240101");
    upgrade_recordings();
    EXPECT_EQ(get(cdr, ahead, "y"), "19700102");
    EXPECT_EQ(get(cdr, placeholder, "y"), "19700102");
    EXPECT_EQ(get(cdr, gone, "y"), "19700101");
    EXPECT_EQ(get(cdr, dated, "y"), "20240101");
    EXPECT_EQ(text(parse_row_file(read_file(row_file_path(str("cdr"), ahead), true))[str("y")]), "19700102");
}

}  // namespace
