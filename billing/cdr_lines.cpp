#include "billing/cdr_lines.h"

#include "accounts/account_names.h"
#include "accounts/caller_texts.h"
#include "accounts/cdr_file.h"
#include "billing/cdr_delivery_log.h"
#include "billing/cdr_format.h"
#include "billing/cdr_times.h"
#include "billing/working_directory_path.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/split_join.h"
#include "core/log.h"
#include "core/time_zone.h"
#include "net/plain_client.h"
#include "system/registry.h"
#include "system/target_settings.h"

namespace {

bool has_text_file_end(const str& name) {
    str end = name.right(4).to_lower();
    return name.length() >= 4 && (end == ".csv" || end == ".txt");
}

// RFC 4180: quoted when the field holds the separator, a quote or a line
// break, inner quotes doubled; as it is otherwise.
str csv_field(const str& value, const str& separator) {
    bool quote = (!separator.empty() && value.find(separator) >= 0) || value.contains_char('"') ||
                 value.contains_char('\r') || value.contains_char('\n');
    if (!quote) return value;
    return str("\"%s\"", format_arg_str(value.replace_all(str("\""), str("\"\""))));
}

str record_time(const str& time, const str& zone) {
    if (time.empty()) return str();
    return cdr_compact_time(static_cast<uint32_t>(parse_seconds_ms(time) / 1000), zone);
}

}  // namespace

str expand_cdr_file_pattern(const str& pattern, int32_t domain, const str& zone) {
    str out, clock;
    for (int i = 0; i < pattern.length(); ++i) {
        char c = static_cast<char>(pattern.at(i));
        if (c != '$') {
            out.append(c);
            continue;
        }
        if (++i >= pattern.length()) break;
        switch (pattern.at(i)) {
        case 'c':
        case 'C': out += "cdr"; break;
        case 'm':
        case 'M': out += domain_name(domain); break;
        case 'd':
        case 'D':
            cdr_cached_local_time(clock, zone);
            out += clock.field(0, ' ');
            out += clock.field(1, ' ');
            out += clock.field(2, ' ');
            break;
        case 'h':
        case 'H':
            cdr_cached_local_time(clock, zone);
            out += clock.field(3, ' ').left(2);
            break;
        case '$': out.append('$'); break;
        default: break;
        }
    }
    return out;
}

str cdr_csv_line(const leg_cdr& r) {
    if (r.domain == 0) return str();
    str separator = ctrl_read_registry(setting_cdr_field_seperator);
    str zone = domain_timezone(r.domain);
    const str fields[] = {
        domain_name(r.domain),
        r.primary_call_id,
        r.call_id,
        describe_caller(r.from, r.domain, str()),
        describe_caller(r.to, r.domain, str()),
        r.direction,
        r.call_type,
        record_time(r.start, zone),
        record_time(r.connect, zone),
        record_time(r.end, zone),
        r.trunk_name,
        r.local,
        r.remote,
        join(r.recording_files, ' '),
        r.cmc,
        r.source,
        ctrl_read_registry(setting_cdr_call_quality_report) == "true" ? r.quality_report : str(),
        cdr_account_name(r.ivr_extension),
        cdr_account_name(r.ivr_user),
    };
    static_assert(std::size(fields) == 19, "a CDR line has the nineteen fields of the header");
    str line;
    for (size_t i = 0; i < std::size(fields); ++i) {
        if (i > 0) line += separator;
        line += csv_field(fields[i], separator);
    }
    line += "\r\n";
    return line;
}

void deliver_cdr_file_line(const leg_cdr& record, const str& rest) {
    str pattern = has_text_file_end(rest) ? rest : ctrl_read_registry(setting_cdr_file_name);
    if (!pattern.empty() && !has_text_file_end(pattern)) pattern += ".csv";
    str name = expand_cdr_file_pattern(pattern, record.domain, domain_timezone(record.domain))
                   .trim_set(str(" \t\r\n"));
    if (!stays_in_working_directory(name)) {
        log_domain_message(log_category::app, 8, record.domain, "CDR URL: File location is not configured properly");
        return;
    }
    // A file in the CDR folder is one an administrator of any tier may
    // name: judged again now (no link, no web directory on its way).
    if (is_guarded_file(name) && !may_write_guarded_file(name)) {
        log_domain_message(log_category::app, 4, record.domain, "CDR URL: File %s refused", format_arg_str(name));
        return;
    }
    str format = ctrl_read_registry(setting_file_format);
    str line = format.empty() ? cdr_csv_line(record) : expand_cdr_format(format, record) + "\r\n";
    append_cdr_csv_line(name, line);
}

void deliver_cdr_tcp_line(const leg_cdr& record, const str& entry) {
    // Fields at ":", runs of ":" counting as one: scheme, host, port, and
    // the format, which runs to the end and may hold ":".
    str fields[3];
    int at = 0, n = 0;
    while (n < 3) {
        while (at < entry.length() && entry.at(at) == ':') ++at;
        int end = at;
        while (end < entry.length() && entry.at(end) != ':') ++end;
        fields[n++] = entry.substr(at, end - at);
        at = end;
    }
    while (at < entry.length() && entry.at(at) == ':') ++at;
    str host = fields[1].trim_left('/');
    int32_t port = fields[2].to_int();
    str format = entry.mid(at);
    if (format.empty()) format = ctrl_read_registry(setting_cdr_format);
    log_domain_message(log_category::soap, 8, record.domain, "The cdr format string is %s", format_arg_str(format));
    str text = expand_cdr_format(format, record);
    log_cdr_delivery(record.domain, str("SOAP: Send CDR to %s:%d", format_arg_str(host), format_arg_int(port)), text);
    plain_client_send(record.domain, host, port, text + "\r\n", is_guarded_host(host));
}
