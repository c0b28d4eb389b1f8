#include "rest/statistics_resources.h"

#include <cstddef>
#include <vector>

#include "accounts/account_names.h"
#include "billing/mos_charts.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/location_scope.h"
#include "system/memory_report.h"
#include "system/resource_usage.h"
#include "web/http_request.h"

namespace {

// A counter by the type that names it.
template <class Counter>
struct series_row {
    const char* type;
    Counter counter;
};

// The counter that the type names in the table; null when none does.
template <class Counter, size_t N>
const Counter* series_named(const series_row<Counter> (&rows)[N], const str& type) {
    for (const series_row<Counter>& row : rows)
        if (type == row.type) return &row.counter;
    return nullptr;
}

constexpr series_row<usage_counter_id> system_series[] = {
    {"cpu-max", usage_counter_id::cpu_max},
    {"cpu-avg", usage_counter_id::cpu_avg},
    {"memory-all", usage_counter_id::memory_all},
    {"memory-script", usage_counter_id::memory_javascript},
    {"calls", usage_counter_id::calls_global},
    {"legs", usage_counter_id::legs_global},
    {"registrations", usage_counter_id::registrations_global},
    {"subscriptions", usage_counter_id::subscriptions_global},
    {"reg-add", usage_counter_id::reg_add_global},
    {"reg-sub", usage_counter_id::reg_sub_global},
    {"sip-udp", usage_counter_id::sip_udp},
    {"sip-tcp", usage_counter_id::sip_tcp},
    {"sip-tls", usage_counter_id::sip_tls},
    {"http", usage_counter_id::http_tcp},
    {"https", usage_counter_id::http_tls},
    {"tcpsyn", usage_counter_id::tcp_syn},
    {"tftp", usage_counter_id::tftp},
    {"ftp", usage_counter_id::ftp},
    {"csta", usage_counter_id::csta},
    {"ldap", usage_counter_id::ldap},
    {"ldaps", usage_counter_id::ldaps},
};

// The counters of a domain and of an account.
constexpr series_row<domain_usage> domain_series[] = {
    {"calls", domain_usage::calls},
    {"legs", domain_usage::legs},
    {"registrations", domain_usage::registrations},
    {"subscriptions", domain_usage::subscriptions},
    {"reg-add", domain_usage::reg_add},
    {"reg-sub", domain_usage::reg_sub},
};
constexpr series_row<extension_usage> extension_series[] = {
    {"calls", extension_usage::calls},
    {"registrations", extension_usage::registrations},
    {"subscriptions", extension_usage::subscriptions},
    {"reg-add", extension_usage::reg_add},
    {"reg-sub", extension_usage::reg_sub},
};

void send_json(http_request& c, const str& body) { c.send_file_response(body, str("application/json"), str(), true); }
void send_png(http_request& c, const str& body) { c.send_file_response(body, str("image/png"), str(), true); }

str series_now(resource_usage& counter) { return counter.series_json(clock_ns()); }

// Logged to the global log and, for a domain above 0, to the domain's.
void statistics_unsupported(http_request& c, int32_t domain) {
    log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for stats");
    rest_answer_not_found(c);
}

str type_of(const str& query) {
    str type;
    get_query_param(query, str("type"), type);
    return type;
}

// The apps' push registrations, in row order.
str fcm_tokens() {
    db_table& tokens = memory_table(table_id::fcmregs);
    std::vector<str> items;
    for (int32_t row = tokens.first(); row > 0; row = tokens.next(row)) {
        int32_t account = tokens.get(row, str("user")).to_int();
        items.push_back(str("{\"token\":%j,\"device\":%j,\"timestamp\":%d,\"user\":%j,\"domain\":%j}",
                            format_arg_str(tokens.get(row, str("token"))),
                            format_arg_str(tokens.get(row, str("device"))),
                            format_arg_int(tokens.get(row, str("ts")).to_int()), format_arg_str(account_name(account)),
                            format_arg_str(domain_name(account_domain(account)))));
    }
    return str("[%s]", format_arg_str(join(items, ',')));
}

// Accounting per location on for good; a "report" in KiB sets the
// threshold of the memory log lines (not a number: 0, off).
str script_memory(const str& query) {
    location_accounting_on = true;
    str report;
    get_query_param(query, str("report"), report);
    if (!report.empty()) location_memory_threshold = static_cast<int64_t>(report.to_int()) * 1024;
    return location_memory_report();
}

}  // namespace

void rest_system_stats(http_request& c, const str& method, const str& query) {
    if (method != "GET") return statistics_unsupported(c, 0);
    str type = type_of(query);
    if (const usage_counter_id* counter = series_named(system_series, type))
        return send_json(c, series_now(usage_counter(*counter)));
    if (type == "fcmtoken") return send_json(c, fcm_tokens());
    if (type == "mos") return send_png(c, system_mos_chart());
    if (type == "memory") return send_json(c, get_meminfo());
    if (type == "buckets") return c.send_file_response(str::get_meminfo(), str("plain/text"), str(), true);
    if (type == "script-memory") return send_json(c, script_memory(query));
    statistics_unsupported(c, 0);
}

void rest_domain_stats(http_request& c, int32_t domain, const str& method, const str& query) {
    if (!rest_is_domain_admin(c, domain)) {
        rest_answer_denied(c);
        return;
    }
    if (method != "GET") return statistics_unsupported(c, domain);
    str type = type_of(query);
    if (type == "mos") return send_png(c, domain_mos_chart(domain));
    if (const domain_usage* counter = series_named(domain_series, type))
        return send_json(c, series_now(domain_usage_map(*counter)[domain]));
    statistics_unsupported(c, domain);
}

void rest_user_stats(http_request& c, int32_t account, const str& method, const str& query) {
    if (!rest_is_user(c, account)) {
        rest_answer_denied(c);
        return;
    }
    int32_t domain = account_domain(account);
    if (method != "GET") return statistics_unsupported(c, domain);
    str type = type_of(query);
    if (type == "mos") return send_png(c, extension_mos_chart(account));
    if (const extension_usage* counter = series_named(extension_series, type))
        return send_json(c, series_now(extension_usage_map(*counter)[account]));
    statistics_unsupported(c, domain);
}

void rest_domain_trunk_stats(http_request& c, int32_t domain, const str& method, const str& query) {
    if (!rest_is_trunk_admin(c, domain)) return;
    str type, trunk_text;
    get_query_params2(query, str("type"), type, str("trunk"), trunk_text);
    int32_t trunk = trunk_text.to_int();
    if (method != "GET" || memory_table(table_id::trunks).get(trunk, str("domain")).to_int() != domain ||
        trunk <= 0)
        return statistics_unsupported(c, domain);
    if (type == "mos") return send_png(c, trunk_mos_chart(trunk));
    if (type == "calls") return send_json(c, series_now(trunk_calls_usage_map()[trunk]));
    statistics_unsupported(c, domain);
}
