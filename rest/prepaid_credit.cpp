#include "rest/prepaid_credit.h"

#include "accounts/account_lookup.h"
#include "billing/money_amount.h"
#include "billing/usage_readouts.h"
#include "core/json.h"
#include "core/log.h"
#include "db/schema.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

void unsupported(http_request& c, int32_t domain) {
    log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for domain admins");
    rest_answer_not_found(c);
}

bool digits_from(const str& text, int& at) {
    const int start = at;
    while (at < text.length() && text.at(at) >= '0' && text.at(at) <= '9') ++at;
    return at > start;
}

}  // namespace

bool is_credit_amount(const str& text) {
    if (text.empty()) return true;
    int at = text.at(0) == '-' ? 1 : 0;
    if (!digits_from(text, at)) return false;
    if (at < text.length() && text.at(at) == '.' && (++at, !digits_from(text, at))) return false;
    return at == text.length();
}

void rest_domain_credit(http_request& c, int32_t domain, const str& method, const str& body, const str& query) {
    if (method != "GET" && method != "POST") return unsupported(c, domain);
    str account_name, month, year;
    get_query_params3(query, str("account"), account_name, str("month"), month, str("year"), year);
    if (method == "GET" && !month.empty() && !year.empty())
        return rest_answer_json(c, usage_readouts_json(domain, year.to_int(), month.to_int()));
    const int32_t account = account_name.empty() ? 0 : find_account(domain, account_name);
    if (!account_name.empty() && account == 0) return unsupported(c, domain);
    db_table& table = memory_table(account != 0 ? table_id::users : table_id::domains);
    const int32_t row = account != 0 ? account : domain;
    if (method == "GET") return rest_answer_json(c, str("%j", format_arg_str(table.get(row, str("credit")))));
    const json_value request(body);
    const str value = request.get_string(str("value"));
    if (!is_credit_amount(value)) return c.send_response(400, str("Bad Request"), str(), str());
    const str credit = request.get_string(str("add")) == "true"
                           ? (money_amount::of(table.get(row, str("credit"))) + money_amount::of(value)).to_str()
                           : value;
    table.set(row, str("credit"), credit, db_write::notify);
    rest_answer_json(c, str("true"));
}
