// Trimming of call CDRs and recordings at a call's end: the count limits
// (25 010 rows with the defaults, 100 per step), the keep periods of the
// domain and the system with their units, orphaned leg and state rows,
// recordings that outlive their CDR, and the log line.
#include "billing/cdr_cleanup.h"

#include "../channel/poster_capture.h"
#include "../log_capture.h"
#include "cdr_world.h"
#include "channel/item_tags.h"

namespace {

constexpr uint64_t now = cdr_world_now_s * 1000;

bool has(const log_capture& log, const char* line) { return log.text().find(line) != std::string::npos; }

struct cleanup : cdr_world {
    disk_table& cdr = disk_table_of(table_id::cdr);
    disk_table& recs = disk_table_of(table_id::recs);

    void SetUp() override {
        cdr_world::SetUp();
        poster_capture::install();
    }
    // A call CDR of the domain that started `age_s` ago (no start for -1),
    // with one extension leg, one trunk leg and one state.  Rows of a domain
    // that does not exist are made without writing (the count limit reads
    // only their indexed columns).
    int call_cdr(int64_t age_s, int32_t in_domain = -1, const char* capture = "") {
        bool write = in_domain < 0 || *capture != 0;
        int row = cdr.new_row(false);
        str id("call-%d", format_arg_int(row));
        cdr.set(row, str("i"), id, false);
        cdr.set(row, str("d"), str(in_domain < 0 ? domain : in_domain, 0), false);
        cdr.set(row, str("p"), str(capture), false);
        cdr.set(row, str("t0"), age_s < 0 ? str() : format_seconds_ms(now - static_cast<uint64_t>(age_s) * 1000),
                write);
        for (table_id t : {table_id::cdre, table_id::cdrt, table_id::cdri}) {
            disk_table& legs = disk_table_of(t);
            legs.set(legs.new_row(false), str("cid"), id, write);
        }
        return row;
    }
    int recording(int64_t age_s, const char* file) {
        int row = recs.new_row(false);
        recs.set(row, str("d"), str(domain, 0), false);
        recs.set(row, str("f"), str(file), false);
        recs.set(row, str("t"), format_seconds_ms(now - static_cast<uint64_t>(age_s) * 1000), true);
        return row;
    }
    static std::vector<std::string> deleted_files() {
        std::vector<std::string> files;
        for (const posted_command& c : poster_capture::drain())
            if (c.command == static_cast<int>(srv_command::soap_delete_file)) files.push_back(c.at(msg_tag::name));
        return files;
    }
    int legs_of(int row) { return disk_table_of(table_id::cdre).count(str("cid"), cdr.get(row, str("i"))); }
};

TEST_F(cleanup, the_count_limit_takes_the_oldest_with_their_legs_and_captures) {
    for (int i = 0; i < 3; ++i) call_cdr(0, 77, "pcap/20240307/1205-0001.pcap");
    // The rest made as a standby would, without saving the next row id
    // each time (they keep only indexed columns).
    set_failover_standby_test([] { return true; });
    for (int i = 3; i < 25010; ++i) call_cdr(0, 77);
    set_failover_standby_test(nullptr);
    log_capture log(log_category::general, 9);
    cleanup_cdrs(now);
    EXPECT_EQ(cdr.size(), 25000u);
    EXPECT_EQ(cdr.first(), 11);
    EXPECT_EQ(disk_table_of(table_id::cdre).size(), 25000u);
    EXPECT_EQ(disk_table_of(table_id::cdri).size(), 25000u);
    EXPECT_EQ(deleted_files().size(), 3u) << "the packet captures";
    EXPECT_TRUE(has(log, "Removed 10 CDR and 0 recordings"));
    // A limit lowered by 1000: 100 per call end.
    setting(setting_max_cdr_num, "24000");
    cleanup_cdrs(now);
    EXPECT_EQ(cdr.size(), 24900u);
}

TEST_F(cleanup, keep_periods_by_domain_and_system) {
    struct keep_case {
        const char* domain_keep;
        const char* system_keep;
        int64_t age_s;
        bool removed;
    };
    const keep_case cases[] = {
        {"2d", "", 172801, true},      {"2d", "", 172800, false}, {"", "4w", 2419201, true},
        {"", "4w", 2419200, false},    {"4W", "", 2419201, true}, {"4W", "", 5, false},
        {"", "", 2419201, true},       {"", "", 2419199, false},  {"0", "", 1, true},
        {"0", "", 0, false},           {"90m", "", 5401, true},   {"1h", "", 3599, false},
        {"  3600 ", "1s", 3601, true}, {"12x", "", 12, false},    {"", "1d", 86401, true},
    };
    for (const keep_case& c : cases) {
        memory_table(table_id::domains).set(domain, str("cdr_keep"), str(c.domain_keep), db_write::none);
        setting(setting_cdr_keep, c.system_keep);
        int row = call_cdr(c.age_s);
        cleanup_cdrs(now);
        EXPECT_EQ(!cdr.exists(row), c.removed) << c.domain_keep << " / " << c.system_keep << " " << c.age_s;
        cdr.delete_all();
    }
}

TEST_F(cleanup, a_young_oldest_row_stops_its_domain_and_rows_without_start_go) {
    memory_table(table_id::domains).set(domain, str("cdr_keep"), str("1h"), db_write::none);
    int young = call_cdr(10);
    int old = call_cdr(7200);
    int no_start = call_cdr(-1);
    int foreign = call_cdr(99999999, 77);  // a domain that no longer exists
    cleanup_cdrs(now);
    EXPECT_TRUE(cdr.exists(young));
    EXPECT_TRUE(cdr.exists(old)) << "behind a row within the period";
    EXPECT_TRUE(cdr.exists(foreign));
    cdr.delete_row(young);
    cleanup_cdrs(now);
    EXPECT_FALSE(cdr.exists(old));
    EXPECT_FALSE(cdr.exists(no_start));
    EXPECT_TRUE(cdr.exists(foreign)) << "only the count limit removes it";
}

TEST_F(cleanup, recordings_by_count_and_age_and_outliving_their_call) {
    int row = call_cdr(99999999);
    recs.set(recording(10, "recordings/a.wav"), str("c"), cdr.get(row, str("i")), true);
    int old = recording(3000000, "recordings/old.wav");
    setting(setting_max_rec_num, "1");
    int newest = recording(5, "recordings/new.wav");
    log_capture log(log_category::general, 9);
    cleanup_cdrs(now);
    EXPECT_FALSE(cdr.exists(row));
    EXPECT_EQ(recs.size(), 1u);
    EXPECT_TRUE(recs.exists(newest));
    EXPECT_FALSE(recs.exists(old));
    EXPECT_EQ(deleted_files(), (std::vector<std::string>{"recordings/a.wav", "recordings/old.wav"}));
    EXPECT_TRUE(has(log, "Removed 1 CDR and 2 recordings"));
    // The CDR went first; its recording went only by the count limit.
    setting(setting_max_rec_num, "25000");
    int kept = recording(10, "recordings/b.wav");
    recs.set(kept, str("c"), str("gone"), true);
    cleanup_cdrs(now);
    EXPECT_TRUE(recs.exists(kept));
}

TEST_F(cleanup, orphans_go_up_to_the_first_row_that_has_its_call_and_silence_when_nothing_went) {
    disk_table& cdre = disk_table_of(table_id::cdre);
    int orphan = cdre.new_row(false);
    cdre.set(orphan, str("cid"), str("gone@pbx"), true);
    int row = call_cdr(0);
    int later_orphan = cdre.new_row(false);
    cdre.set(later_orphan, str("cid"), str("also-gone@pbx"), true);
    log_capture log(log_category::general, 9);
    cleanup_cdrs(now);
    EXPECT_FALSE(cdre.exists(orphan));
    EXPECT_TRUE(cdre.exists(later_orphan)) << "behind a row whose call CDR exists";
    EXPECT_EQ(legs_of(row), 1);
    EXPECT_FALSE(has(log, "Removed")) << "orphans are not counted";
    EXPECT_TRUE(delete_call_cdr(row));
    EXPECT_FALSE(delete_call_cdr(row));
    EXPECT_EQ(legs_of(row), 0);
}

// The state and leg rows a call wrote before its end (its time in a group
// before a redirect, an agent leg that ended) wait for its call CDR: the
// orphan step stops at them while the call runs, under its call-ID or the
// call-ID of its record, and takes them once the call has gone.
TEST_F(cleanup, rows_of_a_call_still_in_progress_are_no_orphans) {
    struct live_case {
        const char* column;  // of the running call that names the rows
        table_id table;
    };
    const live_case cases[] = {
        {"id", table_id::cdri}, {"cdrid", table_id::cdri}, {"id", table_id::cdre}, {"cdrid", table_id::cdrt}};
    db_table& calls = memory_table(table_id::cobjs);
    for (const live_case& c : cases) {
        SCOPED_TRACE(c.column);
        disk_table& rows = disk_table_of(c.table);
        rows.delete_all();
        calls.set(call, str("id"), str("call-1@pbx"), db_write::none);
        calls.set(call, str("cdrid"), str(), db_write::none);
        calls.set(call, str(c.column), str("running@pbx"), db_write::none);
        int written = rows.new_row(false);
        rows.set(written, str("cid"), str("running@pbx"), true);
        cleanup_cdrs(now);
        EXPECT_TRUE(rows.exists(written)) << "the call still runs";
        calls.set(call, str(c.column), str("other@pbx"), db_write::none);
        cleanup_cdrs(now);
        EXPECT_FALSE(rows.exists(written)) << "the call has gone without a CDR";
    }
}

}  // namespace
