#include "rest/call_record_ranges.h"

#include "billing/call_cdr_document.h"
#include "core/log.h"
#include "db/schema.h"
#include "rest/call_records.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "sip/mask_digits.h"
#include "system/registry.h"
#include "web/http_request.h"

namespace {

// The records of `rows` that the range "skip-end" selects, newest first,
// each printed by `item`.
template <class F>
str range_json(const id_set& rows, const str& range, F&& item) {
    disk_table& cdr = disk_table_of(table_id::cdr);
    int64_t skip = range.field(0, '-').to_int64(), end = range.field(1, '-').to_int64();
    str out("[");
    for (auto it = rows.rbegin(); it != rows.rend(); --it) {
        if (skip > 0) {
            --skip;
            --end;
            continue;
        }
        if (end-- <= 0) break;
        if (cdr.get(*it, str("i")).empty()) continue;
        if (out.length() > 1) out += ',';
        out += item(*it);
    }
    out += ']';
    return out;
}

// The members that both views share after "from" and "to".
str times_and_rating(int32_t row) {
    disk_table& cdr = disk_table_of(table_id::cdr);
    return str(",\"start\":%j,\"connect\":%j,\"end\":%j,\"rating\":%j", format_arg_str(cdr.get(row, str("t0"))),
               format_arg_str(cdr.get(row, str("t1"))), format_arg_str(cdr.get(row, str("t2"))),
               format_arg_str(cdr.get(row, str("r"))));
}

str legs(int32_t row) {
    const str call_id = disk_table_of(table_id::cdr).get(row, str("i"));
    return str(",\"extensions\":") + call_leg_values_json(table_id::cdre, "u", call_id) + str(",\"trunks\":") +
           call_leg_values_json(table_id::cdrt, "i", call_id) + str("}");
}

// The head of a record: id, Call-ID, domain, and the two parties.
str head(int32_t row, int32_t domain, const str& from, const str& to) {
    return str("{\"id\":%d,\"call_id\":%j,\"domain\":%d,\"from\":%j,\"to\":%j", format_arg_int(row),
               format_arg_str(disk_table_of(table_id::cdr).get(row, str("i"))), format_arg_int(domain),
               format_arg_str(from), format_arg_str(to));
}

str system_record(int32_t row) {
    disk_table& cdr = disk_table_of(table_id::cdr);
    return head(row, cdr.get(row, str("d")).to_int(), cdr.get(row, str("f")), cdr.get(row, str("t"))) +
           times_and_rating(row) + str(",\"pcap\":%s", format_arg_cstr(cdr.get(row, str("p")).empty() ? "false" : "true")) +
           legs(row);
}

// The domain's listed records.
id_set domain_records(int32_t domain) {
    return disk_table_of(table_id::cdr).select2(str("d"), str(domain, 0), str("n"), str());
}

void domain_document(http_request& c, int32_t domain, const str& id) {
    disk_table& cdr = disk_table_of(table_id::cdr);
    const int32_t row = id.to_int();
    if (!cdr.exists(row) || cdr.get(row, str("d")).to_int() != domain || !cdr.get(row, str("n")).empty())
        return rest_answer_not_found(c);
    rest_answer_json(c, call_cdr_json(domain, row));
}

}  // namespace

void rest_system_cdr(http_request& c, const str& method, const str&, const str& position) {
    if (method != "GET") {
        log_domain_message(log_category::webserver, 4, 0, "REST: Unsupported call for domain admins");
        return rest_answer_not_found(c);
    }
    disk_table& cdr = disk_table_of(table_id::cdr);
    if (position == "count") return rest_answer_json(c, str(static_cast<int32_t>(cdr.size()), 0));
    rest_answer_json(c, range_json(cdr.all_rows(), position, system_record));
}

void rest_domain_cdr(http_request& c, int32_t domain, const str& method, const str&, const str& position,
                     const str& query) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method != "GET") {
        log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for domain admins");
        return rest_answer_not_found(c);
    }
    str id;
    get_query_param(query, str("id"), id);
    if (!id.empty()) return domain_document(c, domain, id);
    const id_set rows = domain_records(domain);
    if (position == "count") return rest_answer_json(c, str(static_cast<int32_t>(rows.size()), 0));
    const bool masked = memory_table(table_id::domains).get(domain, str("lastdigits")) == "true";
    const int digits = masked ? ctrl_read_registry(setting_last_digits).to_int() : 0;
    rest_answer_json(c, range_json(rows, position, [&](int32_t row) {
                         disk_table& cdr = disk_table_of(table_id::cdr);
                         return head(row, domain, mask_trailing_digits(cdr.get(row, str("f")), digits),
                                     mask_trailing_digits(cdr.get(row, str("t")), digits)) +
                                times_and_rating(row) + legs(row);
                     }));
}
