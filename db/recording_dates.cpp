#include "db/recording_dates.h"

#include "core/clock.h"
#include "core/date_text.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/time_zone.h"
#include "db/schema.h"

namespace {

const char* const placeholder_date = "00000000";

// The local date of a "seconds.ms" time text in the domain's time zone.
str local_date(const str& time_text, int32_t domain) {
    auto seconds = static_cast<uint32_t>(parse_seconds_ms(time_text) / 1000);
    return format_local_date(seconds, domain_timezone(domain));
}

// Deletes a recording that cannot be dated, with its audio file.
void delete_recording(disk_table& recs, int id) {
    str file = recs.get(id, str("f"));
    log_message(log_category::general, 0, "Could not upgrade call recording %s, deleting it", format_arg_str(file));
    recs.delete_row(id);
    str path = safe_join_path(str(), file);
    if (!path.empty()) remove_file(path, false);
}

// Dates every recording whose "r" holds the value, from its own start time,
// and copies the call record's "f" and "t" beside it.
void date_recordings(const str& date) {
    disk_table& recs = disk_table_of(table_id::recs);
    disk_table& calls = disk_table_of(table_id::cdri);
    db_table& domains = memory_table(table_id::domains);
    for (int id : recs.select(str("r"), date)) {
        int32_t domain = recs.get(id, str("d")).to_int();
        int call = calls.find(str("cid"), recs.get(id, str("c")));
        if (call == 0 || !domains.exists(domain) || calls.get(call, str("d")).to_int() != domain) {
            delete_recording(recs, id);
            continue;
        }
        str from = calls.get(call, str("f"));
        str to = calls.get(call, str("t"));
        recs.set(id, str("r"), local_date(recs.get(id, str("t")), domain), false);
        recs.set(id, str("F"), from, false);
        recs.set(id, str("T"), to, false);
        recs.write_row(id);
    }
}

// Dates every call record whose "y" holds the value.
void date_call_records(const str& date) {
    disk_table& cdr = disk_table_of(table_id::cdr);
    for (int id : cdr.select(str("y"), date)) {
        cdr.set(id, str("y"), local_date(cdr.get(id, str("t0")), cdr.get(id, str("d")).to_int()), true);
    }
}

}  // namespace

void upgrade_recordings() {
    date_recordings(str());
    // With a single domain every recording belongs to it, whatever the
    // placeholder says, and stays as it is.
    if (memory_table(table_id::domains).row_count() > 1) date_recordings(str(placeholder_date));
    date_call_records(str());
    date_call_records(str(placeholder_date));
}
