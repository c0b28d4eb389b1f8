/*
 * Deletes call records and recordings in small steps: first those above the system's maximum
 * counts, then those past each domain's keep period, and last the leg and state rows left without
 * a call record. Each loop has its own limit, so a backlog shrinks over repeated runs. The loops
 * take the first row as the oldest and stop at the first one that must stay. Files are handed to
 * `post_delete_file`, apart from the deletion of their rows.
 */
#include "billing/cdr_cleanup.h"

#include "channel/audio_posters.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/setting_list.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// Applies to each loop on its own: per table, and in the age pass per domain as well.
constexpr int rows_per_step = 100;
constexpr const char* default_keep = "4w";

struct removed_counts {
    int32_t cdrs = 0;
    int32_t recordings = 0;
};

// The domain's period, else the system's, else the default.
int64_t keep_period(int32_t domain, const char* column, int setting) {
    // A negative result means that no period is set. An explicit "0" is a period and does not fall
    // through to the system's setting.
    int64_t keep = keep_period_seconds(memory_table(table_id::domains).get(domain, str(column)));
    if (keep < 0) keep = keep_period_seconds(ctrl_read_registry(setting));
    return keep < 0 ? keep_period_seconds(str(default_keep)) : keep;
}

// Empty times are always past their period.
bool past_period(const str& time, int64_t keep, uint64_t now_ms) {
    if (time.empty()) return true;
    // Both times are made signed first, so a time in the future gives a negative age and is kept;
    // an unsigned difference would wrap to a huge age.
    int64_t age = (static_cast<int64_t>(now_ms) - static_cast<int64_t>(parse_seconds_ms(time))) / 1000;
    return age > keep;
}

void delete_recording(int32_t row) {
    disk_table& recs = disk_table_of(table_id::recs);
    // The file name and the domain are read before the row goes, as nothing else here links to the
    // file.
    str file = recs.get(row, str("f"));
    if (!file.empty()) post_delete_file(recs.get(row, str("d")).to_int(), file, false);
    recs.delete_row(row);
}

void trim_counts(removed_counts& removed) {
    disk_table& cdr = disk_table_of(table_id::cdr);
    int64_t max_cdrs = ctrl_read_registry(setting_max_cdr_num).to_int();
    // `i` counts attempts, not deletions, so the loop ends even if a row can't be deleted.
    for (int i = 0; i<rows_per_step&& static_cast<int64_t>(cdr.size())> max_cdrs; ++i)
        if (delete_call_cdr(cdr.first())) ++removed.cdrs;
    disk_table& recs = disk_table_of(table_id::recs);
    int64_t max_recs = ctrl_read_registry(setting_max_rec_num).to_int();
    for (int i = 0; i<rows_per_step&& static_cast<int64_t>(recs.size())> max_recs; ++i) {
        delete_recording(recs.first());
        ++removed.recordings;
    }
}

void trim_ages(uint64_t now_ms, removed_counts& removed) {
    db_table& domains = memory_table(table_id::domains);
    disk_table& cdr = disk_table_of(table_id::cdr);
    disk_table& recs = disk_table_of(table_id::recs);
    for (int domain = domains.first(); domain > 0; domain = domains.next(domain)) {
        int64_t keep = keep_period(domain, "cdr_keep", setting_cdr_keep);
        for (int i = 0; i < rows_per_step; ++i) {
            // Looked up afresh on each turn, because the previous first row has just been deleted.
            int row = cdr.first_where(str("d"), str(domain, 0));
            if (row <= 0 || !past_period(cdr.get(row, str("t0")), keep, now_ms)) break;
            delete_call_cdr(row);
            ++removed.cdrs;
        }
    }
    for (int domain = domains.first(); domain > 0; domain = domains.next(domain)) {
        // Recordings have their own period and pass, so they can go before their call record or
        // outlive it.
        int64_t keep = keep_period(domain, "rec_keep", setting_rec_keep);
        for (int i = 0; i < rows_per_step; ++i) {
            int row = recs.first_where(str("d"), str(domain, 0));
            if (row <= 0 || !past_period(recs.get(row, str("t")), keep, now_ms)) break;
            delete_recording(row);
            ++removed.recordings;
        }
    }
}

// A call still in progress under the call-ID: the leg and state rows it
// wrote so far (an ended agent leg, its time in a group before a redirect)
// get their call CDR only at its end.
bool call_in_progress(const str& call_id) {
    if (call_id.empty()) return false;
    db_table& calls = memory_table(table_id::cobjs);
    // Rows may carry either the call's own id or its "cdrid", so both are tried.
    return calls.find(str("id"), call_id) > 0 || calls.find(str("cdrid"), call_id) > 0;
}

// Leg and state rows whose call CDR is gone, oldest first, up to the first
// that still has one or whose call still runs.
void trim_orphans() {
    disk_table& cdr = disk_table_of(table_id::cdr);
    for (table_id table : {table_id::cdri, table_id::cdre, table_id::cdrt}) {
        disk_table& t = disk_table_of(table);
        for (int i = 0; i < rows_per_step; ++i) {
            int row = t.first();
            if (row <= 0) break;
            str call_id = t.get(row, str("cid"));
            // Stops instead of skipping: orphans behind a row that must stay wait until that row
            // has gone.
            if (cdr.find(str("i"), call_id) != 0 || call_in_progress(call_id)) break;
            t.delete_row(row);
        }
    }
}

}  // namespace

int64_t keep_period_seconds(const str& text) {
    str t = text.trim(' ');
    if (t.empty()) return -1;
    int64_t value = 0;
    int i = 0;
    // The limit stops the digits before they overflow: the value stays below 1.1e13, and even as
    // weeks that is about 6.7e18, which fits in 64 bits.
    for (; i < t.length() && t.at(i) >= '0' && t.at(i) <= '9' && value < (int64_t{1} << 40); ++i)
        value = value * 10 + (t.at(i) - '0');
    // A plain number is in seconds: "90" is 90.
    if (i >= t.length()) return value;
    // Setting the 0x20 bit makes the letter lower case, and the letters after it are ignored: "2W"
    // is 1209600 and "10min" is 600.
    switch (t.at(i) | 0x20) {
        case 'm':
            return value * 60;
        case 'h':
            return value * 3600;
        case 'd':
            return value * 86400;
        case 'w':
            return value * 604800;
        default:
            return value;
    }
}

// Deletes the legs, the states and the capture file before the row itself, as the call-ID and the
// file name come from that row. Recordings are left to their own period. False means that there
// was no row to delete, so callers can leave it out of their count.
bool delete_call_cdr(int32_t row) {
    disk_table& cdr = disk_table_of(table_id::cdr);
    str call_id = cdr.get(row, str("i"));
    if (call_id.empty()) log_message(log_category::app, 1, "Object %d has no CDR call-ID", format_arg_int(row));
    for (table_id table : {table_id::cdre, table_id::cdrt, table_id::cdri})
        disk_table_of(table).delete_where(str("cid"), call_id);
    str capture = cdr.get(row, str("p"));
    if (!capture.empty()) post_delete_file(cdr.get(row, str("d")).to_int(), capture, false);
    if (!cdr.exists(row)) return false;
    cdr.delete_row(row);
    return true;
}

void cleanup_cdrs(uint64_t now_ms) {
    removed_counts removed;
    trim_counts(removed);
    trim_ages(now_ms, removed);
    trim_orphans();
    if (removed.cdrs > 0 || removed.recordings > 0)
        log_message(log_category::general, 9, "Removed %d CDR and %d recordings", format_arg_int(removed.cdrs),
                    format_arg_int(removed.recordings));
}
