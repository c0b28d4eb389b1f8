/*
 * Builds a call report by walking local days and turning each day's "cdr" rows into formatted
 * pieces, which are joined and handed to delivery with the totals as template variables. The row
 * step both renders a call and adds it to the totals, so a call that is left out must return
 * before the counting. Trunk and extension names come from the leg tables through the call id.
 * Delivery is reached even when no call was listed.
 */
#include "billing/domain_cdr_report.h"

#include <algorithm>
#include <vector>

#include "accounts/account_names.h"
#include "accounts/caller_texts.h"
#include "billing/report_delivery.h"
#include "calls/call_state_services.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/format.h"
#include "core/html_escape.h"
#include "core/split_join.h"
#include "core/time_zone.h"
#include "db/schema.h"

namespace {

// The names of the legs' ids ("i" of "cdrt", "u" of "cdre") of one call,
// each id once, 0 passed over, in the order of the rows.
template <class F>
str leg_names(table_id table, const str& call, const char* column, F name_of) {
    // Repeats are recognised by id and not by name: legs with the ids 5, 0, 5, 7 give the names of
    // 5 and 7, in that order.
    disk_table& legs = disk_table_of(table);
    std::vector<str> names;
    std::vector<int32_t> seen;
    for (int row : legs.select(str("cid"), call)) {
        int32_t id = legs.get(row, str(column)).to_int();
        if (id == 0 || std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
        seen.push_back(id);
        names.push_back(name_of(id));
    }
    return join(names, ' ');
}

// Calls counts every listed call, but seconds grows only for those with a connect time, so the two
// do not give an average over answered calls.
struct cdr_totals {
    int32_t calls = 0;
    uint64_t seconds = 0;
};

// The piece of one "cdr" row, or empty when it is left out.
str call_piece(int row, int32_t domain, const str& zone, bool trunks_only, const str& format, cdr_totals& totals) {
    disk_table& cdr = disk_table_of(table_id::cdr);
    if (cdr.get(row, str("n")) == "true") return str();
    str call = cdr.get(row, str("i"));
    str trunks = leg_names(table_id::cdrt, call, "i",
                           [](int32_t id) { return memory_table(table_id::trunks).get(id, str("name")); });
    // Decided on the joined names, before the extension and party texts are looked up and before
    // the totals change.
    if (trunks_only && trunks.empty()) return str();
    str extensions = leg_names(table_id::cdre, call, "u", [](int32_t id) { return account_name(id); });
    str caller = describe_caller(cdr.get(row, str("f")), domain, str());
    str called = describe_caller(cdr.get(row, str("t")), domain, str());
    str time = format_hour_minute(zone, parse_seconds_ms(cdr.get(row, str("t0"))));
    str connect = cdr.get(row, str("t1")), duration;
    // Without a connect time the duration cell stays empty, yet the call is still listed and
    // counted.
    if (!connect.empty()) {
        uint64_t seconds = ms_diff_s(parse_seconds_ms(cdr.get(row, str("t2"))), parse_seconds_ms(connect));
        totals.seconds += seconds;
        duration = format_duration(str(static_cast<long>(seconds), 0));
    }
    ++totals.calls;
    // Plain text takes the cells raw, since escaping would show up as entities. For the other
    // formats the time and duration need none, being made by the formatters here.
    if (format == "txt") return report_row(format, {time, caller, called, duration, extensions, trunks});
    return report_row(format, {time, html_escape_text(caller), html_escape_text(called), duration,
                               html_escape_text(extensions), html_escape_text(trunks)});
}

}  // namespace

void send_cdr_report_email(int32_t domain, const str& recipients, int32_t days, const str& format, int32_t offset_s) {
    str zone = domain_timezone(domain);
    bool trunks_only = memory_table(table_id::domains).get(domain, str("cdr_trunks")) == "true";
    std::vector<str> pieces;
    if (format == "html") pieces.push_back(str(report_html_open));
    // Lands in the day before the first one reported, because the loop steps forward before it
    // selects. With one day and offset 43200 at 0:00 on the 10th, this is noon on the 8th, and the
    // loop reports the 9th. Noon also leaves room for a day of 23 or 25 hours. With offset 0 the
    // last day reported is today.
    int64_t first = static_cast<int64_t>(now_ms() / 1000) - static_cast<int64_t>(days) * 86400 - offset_s;
    // A negative time is raised to 0 first, as the cast to unsigned would turn it into a date far
    // ahead.
    str day = format_local_date(static_cast<uint32_t>(first < 0 ? 0 : first), zone);
    disk_table& cdr = disk_table_of(table_id::cdr);
    cdr_totals totals;
    for (int32_t n = 0; n < days; ++n) {
        day = next_date(day);
        for (int row : cdr.select(str("y"), day)) {
            if (domain != 0 && cdr.get(row, str("d")).to_int() != domain) continue;
            // An empty piece means the call was left out, so it must not reach the join, where it
            // would leave a blank line.
            str piece = call_piece(row, domain, zone, trunks_only, format, totals);
            if (!piece.empty()) pieces.push_back(piece);
        }
    }
    if (format == "html") pieces.push_back(str(report_html_close));

    variable_map variables;
    // After the loop this is the last day reported, so a report of several days carries the date
    // of its newest one.
    variables[str("date")] = format_report_date(domain, day);
    const call_state_services& calls = call_state_hooks();
    // The hook may be unset; the language is then passed on empty.
    variables[str("lang")] = calls.domain_language ? calls.domain_language(domain) : str();
    variables[str("total_calls")] = str(totals.calls, 0);
    variables[str("total_duration")] = format_duration(str(static_cast<long>(totals.seconds), 0));
    deliver_report(domain_cdr_mail(domain, format, recipients), variables, join(pieces, str("\r\n")));
}
