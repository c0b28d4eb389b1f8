/*
 * Turns one charged leg into a "billcdr" row, then deletes rows that are too old. The month key,
 * such as 202502, and the listing line both come from the start time in the domain's own time
 * zone. The same key then tells the trim which month to count back from.
 */
#include "billing/billed_calls.h"

#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

constexpr int32_t trim_batch = 100;

// Months since year 0, so that a difference counts across year ends.
int32_t month_number(int32_t key) { return key / 100 * 12 + key % 100; }

void trim_billed_calls(int32_t new_key) {
    disk_table& billed = disk_table_of(table_id::billcdr);
    id_set old;
    for (int row = billed.first(); row > 0 && static_cast<int32_t>(old.size()) < trim_batch;
         row = billed.next(row)) {
        // For the new key 202502 the month number is 24302. A row of 202411 has 24299, a
        // difference of 3, and is dropped; one of 202412 has 24300 and ends the walk, so rows
        // behind it stay.
        if (month_number(new_key) - month_number(billed.get(row, str("y")).to_int()) < 3) break;
        // Rows are deleted after the walk, so `next` is not asked to go on from a deleted row.
        old.insert(row);
    }
    if (old.empty()) return;
    log_message(log_category::bill, 7, "Dropping %d records", format_arg_int(static_cast<int32_t>(old.size())));
    billed.delete_rows(old);
}

}  // namespace

void record_billed_call(int32_t domain, const str& start, const str& from, const str& to, const str& cost,
                        const str& price, const str& rate, int32_t units) {
    if (rate.empty()) return;
    local_time t = get_localtime3(static_cast<uint32_t>(parse_seconds_ms(start) / 1000), domain_timezone(domain));
    int32_t key = t.year * 100 + t.month;
    str line("%04d-%02d-%02d;%02d:%02d:%02d;%s;%s;%s;%s\n", format_arg_int(t.year), format_arg_int(t.month),
             format_arg_int(t.day), format_arg_int(t.hour), format_arg_int(t.minute), format_arg_int(t.second),
             format_arg_str(name_addr(from).uri().get_user()), format_arg_str(name_addr(to).uri().get_user()),
             format_arg_str(price), format_arg_str(cost));
    disk_table& billed = disk_table_of(table_id::billcdr);
    int row = billed.new_row(false);
    billed.set(row, str("d"), str(domain, 0), false);
    billed.set(row, str("s"), start, false);
    billed.set(row, str("y"), str(key, 0), false);
    billed.set(row, str("m"), str(units, 0), false);
    billed.set(row, str("c"), cost, false);
    billed.set(row, str("r"), price, false);
    billed.set(row, str("t"), rate, false);
    billed.set(row, str("l"), line, true);
    trim_billed_calls(key);
}
