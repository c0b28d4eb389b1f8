/*
 * Mails a call report for one account over a window of recent local days. The entry point at the
 * end picks the report by the kind of account; queues are handed on to another sender. The other
 * two reports work alike: they list the days, select the records of each day by its date text,
 * keep the rows of the account, and add up totals while the table text grows. Table and totals
 * then go to the delivery code together with a filled-in mail description.
 */
#include "billing/account_cdr_report.h"

#include <algorithm>
#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/caller_texts.h"
#include "apps/notices/template_notices.h"
#include "billing/queue_email.h"
#include "billing/report_delivery.h"
#include "calls/call_state_services.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/format.h"
#include "core/html_escape.h"
#include "core/time_zone.h"
#include "db/schema.h"

namespace {

// The local day of 12 hours ago and the days before it, newest first.
std::vector<str> report_days(const str& zone, int32_t days) {
    // Going back 43200 seconds makes a run shortly after midnight report the day that just ended:
    // at 02:00 the clock reads 14:00 of the day before, so the list starts with yesterday, while
    // at 13:00 it starts with today. With days at zero or below the list stays empty.
    std::vector<str> out;
    str day = format_local_date(static_cast<uint32_t>(now_ms() / 1000 - 43200), zone);
    for (int32_t n = 0; n < days; ++n, day = previous_date(day)) out.push_back(day);
    return out;
}

// Cuts the day by position, so it relies on eight digits, year first: "20240305" becomes
// "2024/03/05".
str slashed_date(const str& day) {
    return str("%s/%s/%s", format_arg_str(day.left(4)), format_arg_str(day.substr(4, 2)),
               format_arg_str(day.substr(6, 2)));
}

// Takes a record's time as text in seconds, turns it into local time in the zone and keeps only
// hour and minute for the cell.
str clock_cell(const str& zone, bool twelve_hour, const str& seconds_text) {
    str clock = format_local_time(static_cast<uint32_t>(parse_seconds_ms(seconds_text) / 1000), zone).field(3, ' ');
    return format_clock_time(twelve_hour, clock.field(0, ':').to_int(), clock.field(1, ':').to_int());
}

str seconds_text(uint64_t seconds) { return str(static_cast<long>(seconds), 0); }

str table_open(const str& format) { return str(format == "html" ? "<html>\r\n<table>\r\n" : ""); }
str table_close(const str& format) { return str(format == "html" ? "</table>\r\n</html>\r\n" : ""); }

// The row of the cells: tab-separated for "txt", else an HTML row with the
// party cells (1 and 2) escaped; ended by CR LF.
str party_row(const str& format, std::vector<str> cells) {
    // The cells come in by value, so escaping changes this copy only. The size check lets shorter
    // rows pass. Plain text stays unescaped.
    if (!(format == "txt"))
        for (size_t n = 1; n < 3 && n < cells.size(); ++n) cells[n] = html_escape_text(cells[n]);
    str row = format == "txt" ? str() : str("<tr>");
    for (size_t n = 0; n < cells.size(); ++n) {
        if (format == "txt") {
            if (n > 0) row += str("\t");
            row += cells[n];
        } else {
            row += str("<td>%s</td>", format_arg_str(cells[n]));
        }
    }
    if (!(format == "txt")) row += str("</tr>");
    return row + str("\r\n");
}

// Fills in what the extension and IVR reports have in common; the caller adds anything particular
// to its own mail.
report_mail account_mail(int32_t domain, int32_t account, const char* template_name, const str& format,
                         const str& recipients) {
    report_mail mail;
    mail.domain = domain;
    mail.sms_account = account;
    mail.template_name = str(template_name);
    mail.format = format;
    mail.recipients = recipients;
    mail.remove_blanks = true;
    mail.subject_display = account_address(account);
    mail.log_format = "Sending CDR email to %s";
    return mail;
}

void send_extension_report(int32_t domain, int32_t account, const str& recipients, int32_t days, const str& format) {
    str zone = extension_timezone(account);
    bool twelve_hour = report_time_style(account_domain(account)) == "12";
    std::vector<str> window = report_days(zone, days);
    disk_table& cdre = disk_table_of(table_id::cdre);
    str table = table_open(format);
    int32_t count = 0;
    uint64_t total = 0, idle = 0;
    for (const str& day : window)
        for (int row : cdre.select(str("sd"), day)) {
            // The select narrows by day only, so rows of other extensions turn up here and are
            // passed over.
            if (cdre.get(row, str("u")).to_int() != account) continue;
            str connect = cdre.get(row, str("c")), duration;
            // A call with no connect time keeps an empty duration cell. It still counts as a call
            // but adds nothing to the total.
            if (!connect.empty()) {
                uint64_t seconds = ms_diff_s(parse_seconds_ms(cdre.get(row, str("e"))), parse_seconds_ms(connect));
                total += seconds;
                duration = format_duration(seconds_text(seconds));
            }
            table += party_row(format, {clock_cell(zone, twelve_hour, cdre.get(row, str("s"))),
                                        describe_party(domain, cdre.get(row, str("f"))),
                                        describe_party(domain, cdre.get(row, str("t"))), duration});
            ++count;
            // A negative idle value counts as zero, so it cannot wrap around in the unsigned sum.
            idle += static_cast<uint64_t>(std::max<int64_t>(0, cdre.get(row, str("idle")).to_int64()));
        }
    table += table_close(format);
    variable_map variables;
    // The date shown is the newest day of the window, also when the report covers several days.
    variables[str("date")] = slashed_date(window.empty() ? str() : window.front());
    variables[str("lang")] = account_notice_language(account);
    variables[str("acd")] = str("false");
    variables[str("total_calls")] = str(count, 0);
    variables[str("total_duration")] = format_duration(seconds_text(total));
    variables[str("total_idle")] = format_duration(seconds_text(idle));
    report_mail mail = account_mail(domain, account, "email_usr_cdr.htm", format, recipients);
    mail.template_account = account;
    deliver_report(mail, variables, table);
}

}  // namespace

void send_ivr_cdr_report_email(int32_t account, const str& recipients, int32_t days, const str& format) {
    int32_t domain = account_domain(account);
    str zone = domain_timezone(domain);
    bool twelve_hour = report_time_style(domain) == "12";
    disk_table& cdr = disk_table_of(table_id::cdr);
    // Finds out once whether the domain has any call marked "true" in "n". Without one, the loop
    // below can skip the lookup of a call record for each row.
    bool domain_has_unlogged = false;
    for (int row : cdr.select(str("n"), str("true")))
        if (cdr.get(row, str("d")).to_int() == domain) {
            domain_has_unlogged = true;
            break;
        }
    disk_table& cdri = disk_table_of(table_id::cdri);
    std::vector<str> window = report_days(zone, days);
    str table = table_open(format);
    int32_t count = 0;
    uint64_t total = 0;
    for (const str& day : window)
        for (int row : cdri.select(str("ds"), day)) {
            if (cdri.get(row, str("u")).to_int() != account) continue;
            if (domain_has_unlogged) {
                // The record's "cid" leads to its call through "i". A marked call is left out of
                // both rows and totals; a record whose call is not found stays in.
                int call = cdr.find(str("i"), cdri.get(row, str("cid")));
                if (call > 0 && cdr.get(call, str("n")) == "true") continue;
            }
            // The length is read from the record itself, not worked out from two times as for
            // extensions. A missing or negative result must not reach the unsigned total, hence
            // the floor of zero.
            int32_t seconds = std::max(0, cdri.get(row, str("dt")).to_int_thousandths());
            table += party_row(format, {clock_cell(zone, twelve_hour, cdri.get(row, str("s"))),
                                        describe_party(domain, cdri.get(row, str("f"))),
                                        describe_party(domain, cdri.get(row, str("t"))),
                                        format_duration(seconds_text(static_cast<uint64_t>(seconds))),
                                        account_name(cdri.get(row, str("e")).to_int())});
            ++count;
            total += static_cast<uint64_t>(seconds);
        }
    table += table_close(format);
    const call_state_services& calls = call_state_hooks();
    variable_map variables;
    variables[str("date")] = slashed_date(window.empty() ? str() : window.front());
    // An extension uses its own notice language. Other accounts take the domain's through a hook
    // that may be unset, in which case the language is left empty.
    variables[str("lang")] = account_is_extension(account) ? account_notice_language(account)
                             : calls.domain_language       ? calls.domain_language(domain)
                                                           : str();
    variables[str("acd")] = str("false");
    variables[str("total_calls")] = str(count, 0);
    variables[str("total_duration")] = format_duration(seconds_text(total));
    report_mail mail = account_mail(domain, account, "email_ivr_cdr.htm", format, recipients);
    deliver_report(mail, variables, table);
}

void send_account_cdr_report_email(int32_t domain, int32_t account, const str& recipients, int32_t days,
                                   const str& period, const str& format) {
    // Account 0 means no account: nothing is sent.
    if (account == 0) return;
    // Queues are tested first, then everything that is not an extension gets the IVR report. Only
    // the queue report uses the period; the IVR report looks up the domain from the account
    // instead of taking the one passed in.
    if (account_is_acd(account))
        send_queue_email(account, recipients, days, period, format);
    else if (!account_is_extension(account))
        send_ivr_cdr_report_email(account, recipients, days, format);
    else
        send_extension_report(domain, account, recipients, days, format);
}
