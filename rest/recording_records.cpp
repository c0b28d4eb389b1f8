// Recording records (see the header).
#include "rest/recording_records.h"

#include "accounts/account_names.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/line_break.h"
#include "core/log.h"
#include "core/time_zone.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "system/registry.h"
#include "system/system_notice.h"

namespace {
disk_table& recs() { return disk_table_of(table_id::recs); }

str column(int32_t row, const char* name) { return recs().get(row, str(name)); }

// The name of the account whose id the column holds; empty for none.
str account_of(int32_t row, const char* name) {
    const int32_t account = column(row, name).to_int();
    return account == 0 ? str() : account_name(account);
}

str start_text(int32_t row) {
    const int32_t domain = column(row, "d").to_int();
    const local_time t = get_localtime3(column(row, "t").to_unsigned(), domain_timezone(domain));
    return str("%04d%02d%02d %02d:%02d:%02d", format_arg_int(t.year), format_arg_int(t.month), format_arg_int(t.day),
               format_arg_int(t.hour), format_arg_int(t.minute), format_arg_int(t.second));
}
}  // namespace

void recording_json(std::vector<str>& out, int32_t domain, int32_t row) {
    const str head("{\"file\":%j,\"from\":%j,\"to\":%j,", format_arg_int(row), format_arg_str(column(row, "F")),
                   format_arg_str(column(row, "T")));
    const str scope = domain == 0 ? str("\"domain\":%j,", format_arg_str(domain_name(column(row, "d").to_int()))) : str();
    out.push_back(head + scope +
                  str("\"agent\":%j,\"group\":%j,\"status\":%j,\"notes\":%j,\"log\":%j,\"time\":%j,\"duration\":%d}",
                      format_arg_str(account_of(row, "e")), format_arg_str(account_of(row, "a")),
                      format_arg_str(column(row, "s")), format_arg_str(column(row, "n")),
                      format_arg_str(column(row, "l")), format_arg_str(column(row, "t")),
                      format_arg_int(column(row, "D").to_int())));
}

bool recording_matches(int32_t row, const str& search) {
    if (search.empty()) return true;
    for (const char* name : {"F", "T", "n"})
        if (column(row, name).to_lower().find(search) >= 0) return true;
    return false;
}

void log_recording_access(int32_t row, const str& user, const str& device, const str& address) {
    if (!recs().exists(row)) return;
    const str entry("{\"time\":%u,\"user\":%j,\"device\":%j,\"adr\":%j}",
                    format_arg_uint(static_cast<uint32_t>(now_ms() / 1000)), format_arg_str(user),
                    format_arg_str(device), format_arg_str(address));
    const str stored = column(row, "l");
    const bool array = stored.length() >= 3 && stored.at(0) == '[' && stored.at(stored.length() - 1) == ']';
    recs().set(row, str("l"),
               array ? str("[%s,%s]", format_arg_str(stored.substr(1, stored.length() - 2)), format_arg_str(entry))
                     : str("[") + entry + "]",
               true);
}

void notify_recording_deletion(int32_t row, const str& user, const str& device, const str& address) {
    const int32_t domain = column(row, "d").to_int();
    const str record = str("ByUser:    %s\nDevice:    %s\nAddress:   %s\nDomain:    %s\n", format_arg_str(user),
                           format_arg_str(device), format_arg_str(address), format_arg_str(domain_name(domain))) +
                       str("From:      %s\nTo:        %s\nStart:     %s\nDuration:  %s\n",
                           format_arg_str(column(row, "F")), format_arg_str(column(row, "T")),
                           format_arg_str(start_text(row)), format_arg_str(column(row, "D"))) +
                       str("Call-ID:   %s\nFile:      %s\nAccount:   %s\nExtension: %s\n",
                           format_arg_str(column(row, "c")), format_arg_str(column(row, "f")),
                           format_arg_str(account_of(row, "a")), format_arg_str(account_of(row, "e"))) +
                       str("Status:    %s\nCodec:     %s\nNotes:     %s\nAccessLog: %s\n",
                           format_arg_str(column(row, "s")), format_arg_str(column(row, "C")),
                           format_arg_str(column(row, "n")), format_arg_str(column(row, "l")));
    send_system_notice(domain, setting_email_rec_del, str("Call recording deletion"), break_lines(record, 72), str());
    if (log_enabled(log_category::general, 2))
        log_add_message_global(log_category::general, 2, domain, str("Call recording deletion"), record);
    if (domain > 0 && log_enabled_domain(log_category::general, 2, domain))
        log_add_message_domain(log_category::general, 2, domain, str("Call recording deletion"), record);
}
