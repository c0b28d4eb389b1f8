/*
 * Builds the list of the calls that ended on the previous local day and mails it. The selection
 * turns the current time into two day starts in the given zone and returns the matching row
 * numbers; the sender makes one table line from each, adds up the talk time and passes the text
 * and the template variables on to the report delivery. The sender reads the clock once, so the
 * selected rows and the date in the mail come from the same moment.
 */
#include "billing/trunk_cdr_report.h"

#include <algorithm>

#include "accounts/account_names.h"
#include "accounts/caller_texts.h"
#include "billing/report_delivery.h"
#include "calls/call_state_services.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/format.h"
#include "core/html_escape.h"
#include "core/time_zone.h"
#include "db/schema.h"

std::vector<int> select_trunk_cdrs_of_yesterday(const str& zone, uint64_t now, int32_t trunk, int32_t domain) {
    int32_t year = 0, month = 0, day = 0;
    uint64_t today = local_day_start(static_cast<uint32_t>(now / 1000), zone, year, month, day);
    uint64_t yesterday = local_day_start(static_cast<uint32_t>(now / 1000 - 86400), zone, year, month, day);
    disk_table& cdrt = disk_table_of(table_id::cdrt);
    std::vector<int> rows;
    for (int row = cdrt.last(); row > 0; row = cdrt.prev(row)) {
        uint64_t end = parse_seconds_ms(cdrt.get(row, str("e")));
        if (end < yesterday) break;
        // The walk meets the newest rows first, so those that ended today are passed over before
        // yesterday's are reached. An end exactly at today's start belongs to today.
        if (end >= today) continue;
        if ((trunk == 0 || cdrt.get(row, str("i")).to_int() == trunk) &&
            (domain == 0 || cdrt.get(row, str("d")).to_int() == domain))
            rows.push_back(row);
    }
    std::reverse(rows.begin(), rows.end());
    return rows;
}

void send_trunk_cdr_report_email(int32_t trunk, int32_t domain, const str& recipients, const str& format) {
    str zone = domain_timezone(domain);
    uint64_t now = now_ms();
    disk_table& cdrt = disk_table_of(table_id::cdrt);
    bool text = format == "txt";
    // Only "html" gets the document frame, here and after the loop; the inline form consists of
    // bare rows.
    str table(format == "html" ? "<html>\r\n<table>\r\n" : "");
    int32_t count = 0;
    uint64_t total = 0;
    for (int row : select_trunk_cdrs_of_yesterday(zone, now, trunk, domain)) {
        auto cell = [&](const char* column) { return cdrt.get(row, str(column)); };
        str connect = cell("c"), duration;
        // A leg without a connect time keeps an empty duration: it still counts as a call but adds
        // nothing to the total.
        if (!connect.empty()) {
            uint64_t seconds = ms_diff_s(parse_seconds_ms(cell("e")), parse_seconds_ms(connect));
            total += seconds;
            duration = format_duration(str(static_cast<long>(seconds), 0));
        }
        ++count;
        str parties[] = {describe_caller(cell("f"), domain, str()), describe_caller(cell("t"), domain, str()),
                         cell("r"), cell("l")};
        // These texts land in HTML cells in the inline form as well, so only "txt" keeps them
        // unescaped.
        if (!text)
            for (str& party : parties) party = html_escape_text(party);
        table += report_row(format, {format_hour_minute(zone, parse_seconds_ms(cell("s"))), cell("o"), parties[0],
                                     parties[1], parties[2], parties[3], duration, cell("u")});
        table += str("\r\n");
    }
    if (format == "html") table += str("</table>\r\n</html>\r\n");
    variable_map variables;
    str day = format_local_date(static_cast<uint32_t>(now / 1000 - 43200), zone);
    // Cut by position from eight digits: 20240305 becomes 2024/03/05.
    variables[str("date")] = str("%s/%s/%s", format_arg_str(day.left(4)), format_arg_str(day.substr(4, 2)),
                                 format_arg_str(day.substr(6, 2)));
    const call_state_services& calls = call_state_hooks();
    variables[str("lang")] = calls.domain_language ? calls.domain_language(domain) : str();
    variables[str("total_calls")] = str(count, 0);
    variables[str("total_duration")] = format_duration(str(static_cast<long>(total), 0));
    deliver_report(domain_cdr_mail(domain, format, recipients), variables, table);
}
