#include "rest/call_record_marks.h"

#include "accounts/account_names.h"
#include "core/json.h"
#include "core/log.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

disk_table& records() { return disk_table_of(table_id::cdr); }

// A record of the account's domain with a leg of the account.
bool own_record(int32_t row, int32_t account) {
    return records().get(row, str("d")).to_int() == account_domain(account) &&
           disk_table_of(table_id::cdre).count2(str("cid"), records().get(row, str("i")), str("u"), str(account, 0)) > 0;
}

void mark(int32_t row, const str& value) { records().set(row, str("calledback"), value, true); }

void mark_records(int32_t account, const str& body) {
    const json_value request(body);
    const str calledback = request.get_string(str("calledback"));
    for (int32_t row :
         records().select2(str("f"), request.get_string(str("from")), str("t"), request.get_string(str("to"))))
        if (own_record(row, account)) mark(row, calledback);
    for (const json_value& item : request.get_array(str("viewedcdrs")).items()) {
        if (item.type() != json_type::string) continue;
        const int32_t row = records().find(str("i"), item.string_ref());
        if (row > 0 && own_record(row, account)) mark(row, str("true"));
    }
}

}  // namespace

void rest_account_update_cdrs(http_request& c, int32_t, int32_t account, const str& method, const str& body) {
    if (!rest_is_user(c, account)) return c.send_response_cacheable(403, str("Permission Denied"), str(), str());
    if (method == "GET") return rest_answer_json(c, str("{}"));
    if (method == "POST") {
        mark_records(account, body);
        return rest_answer_json(c, str("true"));
    }
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call");
    rest_answer_not_found(c);
}
