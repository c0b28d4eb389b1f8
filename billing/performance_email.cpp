/*
 * Gathers counters and settings of the running process into template variables, expands the mail
 * template with them and sends the resulting HTML to the addresses of a list. The small text
 * builders return finished strings, which send_performance_email collects in one variable map.
 * Figures kept elsewhere come through installed function pointers, and an empty slot yields zero
 * or an empty text instead of a call through null. The subject is the title of the expanded body,
 * so the expansion has to run before the headers are completed.
 */
#include "billing/performance_email.h"

#include <vector>

#include "calls/call_state_services.h"
#include "calls/call_totals.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "core/str_pool.h"
#include "core/time_zone.h"
#include "core/variable_text.h"
#include "db/schema.h"
#include "media/audio_cache.h"
#include "net/host_address.h"
#include "sip/receive_path.h"
#include "sip/send_packet.h"
#include "system/email_services.h"
#include "system/performance_probe.h"
#include "system/process.h"
#include "system/registry.h"

namespace {

// An empty slot counts as 0, so the mail still shows a figure when nothing was installed for a
// counter.
int32_t read_source(int32_t (*source)()) { return source ? source() : 0; }

// The table figures are row counts at the moment of the call: three on-disk tables inside the
// brackets, then the in-memory cobjs and legs. The duration is divided as an integer, so 3599
// shows as 59 min.
str call_statistics() {
    call_totals totals = read_call_totals();
    return str("%d/%d (CDR: %d/%d/%d) %d/%d Calls (%d min)", format_arg_int(totals.completed),
               format_arg_int(totals.attempted), format_arg_int(static_cast<int32_t>(disk_table_of(table_id::cdrt).size())),
               format_arg_int(static_cast<int32_t>(disk_table_of(table_id::cdre).size())),
               format_arg_int(static_cast<int32_t>(disk_table_of(table_id::cdri).size())),
               format_arg_int(static_cast<int32_t>(memory_table(table_id::cobjs).row_count())),
               format_arg_int(static_cast<int32_t>(memory_table(table_id::legs).row_count())),
               format_arg_int(totals.duration / 60));
}

// The date of 12 hours ago in the system's zone, "yyyy/mm/dd".
str report_date() {
    // A run shortly after midnight is dated with the day that just ended: at 00:30 on 2 March the
    // text is that of 1 March. The cuts at 0, 4 and 6 below rely on the date text beginning with
    // yyyymmdd.
    str day = format_local_date(static_cast<uint32_t>(now_ms() / 1000 - 43200), system_timezone());
    return str("%s/%s/%s", format_arg_str(day.left(4)), format_arg_str(day.substr(4, 2)),
               format_arg_str(day.substr(6, 2)));
}

}  // namespace

str uptime_text(int64_t seconds) {
    // Division and remainder keep the sign in C++, so a negative span would print negative fields;
    // it is shown as zero instead.
    if (seconds < 0) seconds = 0;
    // Days run on without a limit while the other fields wrap: 93784 seconds give 1 day, 26 % 24 =
    // 2 hours, 1563 % 60 = 3 minutes and 4 seconds, so "1 02:03:04".
    return str("%d %02d:%02d:%02d", format_arg_int64(seconds / 86400), format_arg_int64(seconds / 3600 % 24),
               format_arg_int64(seconds / 60 % 60), format_arg_int64(seconds % 60));
}

// Rounds down, so 1048575 bytes give "0MB ".
str memory_usage_text(int64_t bytes) { return str("%dMB ", format_arg_int64(bytes / 1048576)); }

str sessions_status_text() {
    const performance_sources& s = performance_sources_to_install();
    return str("Sessions: %d; HTTP-Threads: %d", format_arg_int(read_source(s.web_sessions)),
               format_arg_int(read_source(s.http_connections)));
}

void send_performance_email(const str& recipients, const performance_charts& charts) {
    const email_services& mail = email_hooks();
    str from = system_sender_address();
    // Checked before any figure is gathered, so without a sender the call ends with a log line and
    // no other work.
    if (from.empty()) {
        log_message(log_category::email, 8, "No from address for sending performance email");
        return;
    }
    const performance_sources& sources = performance_sources_to_install();
    const call_state_services& calls = call_state_services_to_install();
    variable_map variables;
    variables[str("date")] = report_date();
    variables[str("lang")] = calls.domain_language ? calls.domain_language(0) : str();
    // The variables assigned after this call win over entries of the same name that the hook may
    // leave in the map.
    if (mail.email_source_variables) mail.email_source_variables(0, variables);
    variables[str("narrow")] = str("true");
    // An unset start time gives 0 rather than a span counted from a meaningless point. The
    // difference is in nanoseconds and is cut to whole seconds.
    int64_t up = time_is_unset(process_start_ns) ? 0 : ns_diff(clock_ns(), process_start_ns) / 1000000000;
    variables[str("uptime")] = uptime_text(up);
    variables[str("mem_usage")] = memory_usage_text(string_memory_bytes());
    variables[str("version")] = str(product_version());
    variables[str("build_date")] = str(build_date());
    variables[str("cwd")] = working_directory();
    variables[str("mac")] = get_mac_info();
    variables[str("callstat")] = call_statistics();
    variables[str("packet_stat")] = str("Tx: %d Rx: %d", format_arg_int64(static_cast<int64_t>(sip_packets_sent())),
                                        format_arg_int64(static_cast<int64_t>(sip_packets_received())));
    variables[str("email_stat")] =
        str("%d / %d", format_arg_int(read_source(sources.emails_sent)), format_arg_int(read_source(sources.emails_dropped)));
    variables[str("wavstat")] = get_audio_stat();
    variables[str("sessions_stat")] = sessions_status_text();
    email_header_list headers;
    str body = mail.expand_template_file
                   ? mail.expand_template_file(str("email_performance.htm"), 0, variables, headers)
                   : str();
    str subject = html_title(body);
    str name = ctrl_read_registry(setting_sys_name);
    // The name is optional: with "pbx1" the subject reads "pbx1: <title>", without one the title
    // stands alone.
    if (!name.empty()) subject = str("%s: %s", format_arg_str(name), format_arg_str(subject));
    // Charts and chart names are parallel arrays, so the position alone ties an image to the cid
    // it is shown under; reordering one means reordering the other. An empty chart still becomes
    // an entry of the list.
    std::vector<email_attachment> images;
    for (size_t n = 0; n < charts.size(); ++n)
        images.push_back({charts[n], str(performance_chart_names[n]), str("image/png")});
    // Both headers are set once, ahead of the loop, because the recipients share one header list.
    email_set_header(str("Content-Type"), str("text/html"), headers, true);
    email_set_header(str("Subject"), subject, headers, true);
    for (const str& field : split_words(recipients, ';')) {
        // An address that comes back empty is skipped and the others still get their mail. With no
        // normalizing hook installed each address ends up empty, so nothing goes out.
        str to = mail.normalize_email_address ? mail.normalize_email_address(field) : str();
        if (to.empty()) continue;
        log_message(log_category::email, 6, "Sending performance email to %s", format_arg_str(to));
        if (mail.send_email) mail.send_email(0, from, to, body, headers, images);
    }
}

void send_nightly_performance_email() {
    send_performance_email(ctrl_read_registry(setting_email_list_performance), performance_charts());
}
