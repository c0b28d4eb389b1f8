/*
 * Renders one stored "cdre" row as a mail to the extension it belongs to. Everything is read back
 * from the row by its number, so the row must be complete before the send and still exist during
 * it. The body and the attachments are built separately, and the send joins them with the headers
 * and passes them to the mail hook.
 */
#include "billing/extension_cdr_email.h"

#include "accounts/account_names.h"
#include "billing/cdr_times.h"
#include "core/format.h"
#include "core/time_zone.h"
#include "db/schema.h"

namespace {

// Each call reads the table anew; nothing is kept between cells.
str cell(int32_t row, const char* column) { return disk_table_of(table_id::cdre).get(row, str(column)); }

}  // namespace

str extension_cdr_mail_body(int32_t row) {
    int32_t domain = cell(row, "d").to_int();
    // The row's "o" is "I" for a call the extension placed, into the system. The mail tells it
    // from the extension's side, so "I" is printed as "O" and anything else as "I".
    bool placed = cell(row, "o") == "I";
    str start = cell(row, "s"), connect = cell(row, "c"), end = cell(row, "e");
    // LocalTime and Start are the same moment, the first in the domain's time zone; Connect and
    // End below are formatted like Start, so those three compare directly.
    str out(
        "From: %s\r\nTo: %s\r\nDirection: %s\r\nType: %s\r\nDomain: %s\r\nExtension: %s\r\nRedirect: "
        "%s\r\nLocalTime: %s\r\nStart: %s\r\n",
        format_arg_str(cell(row, "f")), format_arg_str(cell(row, "t")), format_arg_cstr(placed ? "O" : "I"),
        format_arg_str(cell(row, "y")), format_arg_str(domain_name(domain)),
        format_arg_str(account_name_addr(cell(row, "u").to_int())), format_arg_str(cell(row, "r")),
        format_arg_str(cdr_compact_time(cdr_whole_seconds(start), domain_timezone(domain))),
        format_arg_str(cdr_compact_time(cdr_whole_seconds(start), str())));
    // An unanswered call has no connect time, and its mail goes straight from Start to End without
    // duration lines.
    if (!connect.empty()) {
        // Both ends are reduced to whole seconds before subtracting, so the duration agrees with
        // the printed times. The casts keep the difference signed.
        int64_t seconds =
            static_cast<int64_t>(cdr_whole_seconds(end)) - static_cast<int64_t>(cdr_whole_seconds(connect));
        out += str("Connect: %s\r\nDurationHHMMSS: %s\r\nDurationSec: %d\r\n",
                   format_arg_str(cdr_compact_time(cdr_whole_seconds(connect), str())),
                   format_arg_str(cdr_hhmmss(seconds)), format_arg_int(static_cast<int32_t>(seconds)));
    }
    out += str("End: %s\r\n", format_arg_str(cdr_compact_time(cdr_whole_seconds(end), str())));
    // Pairs of printed label and column; an empty cell drops its whole line, so readers of the
    // mail cannot count on these three.
    const std::pair<const char*, const char*> optional[] = {{"IPAdr", "p"}, {"CMC", "cmc"}, {"Idle", "idle"}};
    for (const auto& [name, column] : optional) {
        str value = cell(row, column);
        if (!value.empty()) out += str("%s: %s\r\n", format_arg_cstr(name), format_arg_str(value));
    }
    return out;
}

std::vector<email_attachment> extension_cdr_mail_attachments(int32_t row) {
    str report = cell(row, "vq");
    // No report gives an empty list, so the mail goes out without an attachment rather than with
    // an empty one.
    if (report.empty()) return {};
    return {{report, str("report.txt"), str("text/plain")}};
}

void send_extension_cdr_email(int32_t row) {
    const email_services& mail = email_hooks();
    // Without an installed mail hook nothing is built or sent, and the caller is not told.
    if (!mail.send_email_to_user) return;
    // The other party is the called one of a placed call and the caller of a received one.
    str other = cell(row, cell(row, "o") == "I" ? "t" : "f");
    email_header_list headers;
    email_set_header(str("Content-Type"), str("text/plain"), headers, true);
    email_set_header(str("Subject"), str("CDR for call with %s", format_arg_str(other)), headers, true);
    mail.send_email_to_user(cell(row, "u").to_int(), extension_cdr_mail_body(row), headers,
                            extension_cdr_mail_attachments(row));
}
