/*
 * Answers a GET with one JSON object by walking a fixed list of column names and reading each from
 * the row of the account's domain. The list alone decides the members and their order. Access is
 * checked before the method, so a stranger is denied whatever the method.
 */
#include "rest/user_star_codes.h"

#include <vector>

#include "accounts/account_names.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

void rest_user_starcodes(http_request& c, int32_t account, const str& method) {
    if (!rest_is_user(c, account)) return rest_answer_denied(c);
    if (method != "GET") {
        log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for star codes");
        return rest_answer_not_found(c);
    }
    const db_table& domains = memory_table(table_id::domains);
    const int32_t domain = account_domain(account);
    std::vector<str> members;
    for (const char* column : star_code_columns)
        members.push_back(str("%j:%j", format_arg_str(str(column)), format_arg_str(domains.get(domain, str(column)))));
    rest_answer_json(c, str("{%s}", format_arg_str(join(members, ','))));
}
