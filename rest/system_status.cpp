#include "rest/system_status.h"

#include <sys/statvfs.h>

#include <set>

#include "accounts/account_names.h"
#include "calls/call_totals.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/split_join.h"
#include "core/str_pool.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "net/host_address.h"
#include "net/ip_adr.h"
#include "net/webclient.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "sip/receive_path.h"
#include "sip/send_packet.h"
#include "system/performance_probe.h"
#include "system/process.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

int32_t read_source(int32_t (*source)()) { return source ? source() : 0; }

int32_t count_of(uint64_t n) { return static_cast<int32_t>(n); }

// Available blocks of the working directory's file system in percent of
// all, "37%"; empty when it cannot be read or reports no blocks.
str free_share() {
    struct statvfs fs;
    if (working_directory().empty() || statvfs(".", &fs) != 0 || fs.f_blocks == 0) return str();
    return str("%d%%", format_arg_int(static_cast<int32_t>(fs.f_bavail * 100 / fs.f_blocks)));
}

// The items as JSON strings joined by ",".
str quoted_list(const std::set<str>& items) {
    std::vector<str> out;
    for (const str& item : items) out.push_back(str("%j", format_arg_str(item)));
    return join(out, ',');
}

str status_json() {
    std::vector<str> servers;
    for (const str& server : get_dns_servers())
        servers.push_back(str("%j", format_arg_str(ip_bytes_to_string(server, true))));
    std::set<str> addresses;
    for (const auto& [name, address] : get_system_ip_addresses()) addresses.insert(address);
    call_totals totals = read_call_totals();
    const performance_sources& sources = performance_sources_to_install();
    int64_t up = time_is_unset(process_start_ns) ? 0 : ns_to_s_rounded(ns_diff(clock_ns(), process_start_ns));
    return str(
        "{\"version\":%j,\"build_date\":%j,\"cwd\":%j,\"mac\":%j,\"dns_servers\":[%s],\"pbx_server_ip\":[%s],"
        "\"obj_cdrs\":%j,\"trunk_cdrs\":%j,\"ext_cdr\":%j,\"ivr_cdr\":%j,\"total_calls\":%j,\"total_attempts\":%j,"
        "\"total_duration\":%j,\"current_calls\":%j,\"current_legs\":%j,\"sip_transmit\":%j,\"sip_receive\":%j,"
        "\"email_sent\":%j,\"email_rejected\":%j,\"email_alert\":%j,\"fsstat\":%j,\"http_client\":%j,\"uptime\":%j,"
        "\"memstat\":%j,\"http_sessions\":%j,\"http_requests\":%j,\"domains\":%j,\"users\":%j}",
        format_arg_str(str(product_version())),
        format_arg_str(str("%s %s", format_arg_cstr(build_date()), format_arg_cstr(build_time()))),
        format_arg_str(working_directory()), format_arg_str(get_mac_info()), format_arg_str(join(servers, ',')),
        format_arg_str(quoted_list(addresses)), format_arg_int(count_of(disk_table_of(table_id::cdr).size())),
        format_arg_int(count_of(disk_table_of(table_id::cdrt).size())),
        format_arg_int(count_of(disk_table_of(table_id::cdre).size())),
        format_arg_int(count_of(disk_table_of(table_id::cdri).size())), format_arg_int(totals.completed),
        format_arg_int(totals.attempted), format_arg_int(totals.duration),
        format_arg_int(count_of(memory_table(table_id::cobjs).row_count())),
        format_arg_int(count_of(memory_table(table_id::legs).row_count())),
        format_arg_int(count_of(sip_packets_sent())), format_arg_int(count_of(sip_packets_received())),
        format_arg_int(read_source(sources.emails_sent)), format_arg_int(read_source(sources.emails_dropped)),
        format_arg_int(0), format_arg_str(free_share()), format_arg_str(web_requests_size()),
        format_arg_int(static_cast<int32_t>(up)), format_arg_str(str(string_memory_bytes() / 1024, 0)),
        format_arg_int(session_count()), format_arg_int(count_of(connection_map().size())),
        format_arg_int(count_of(memory_table(table_id::domains).row_count())),
        format_arg_int(count_of(memory_table(table_id::users).row_count())));
}

str numbers_json() {
    db_table& aliases = memory_table(table_id::user_alias);
    std::vector<str> out;
    for (int32_t row = aliases.first(); row > 0; row = aliases.next(row)) {
        str name = aliases.get(row, str("name"));
        if (name.at(0) != '+' && name.length() <= 5) continue;
        out.push_back(str("{\"domain\":%j,\"number\":%j,\"display\":%j,\"cnam\":%j}",
                          format_arg_str(domain_name(aliases.get(row, str("domain")).to_int())), format_arg_str(name),
                          format_arg_str(aliases.get(row, str("display"))),
                          format_arg_str(aliases.get(row, str("text")))));
    }
    return str("[%s]", format_arg_str(join(out, ',')));
}

}  // namespace

void rest_system_numbers(http_request& c, const str& method, const str&) {
    if (method == "GET") return rest_answer_json(c, numbers_json());
    rest_answer_not_found(c);
}

void rest_system_status(http_request& c, const str& method, const str&, const str& segment) {
    if (method == "GET" && segment.empty()) return rest_answer_json(c, status_json());
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call");
    rest_answer_not_found(c);
}
