/*
 * Reads two JSON columns from the domain's row and sends them as one object to a caller who has
 * the rights of the account's user.
 */
#include "rest/message_templates.h"

#include "core/log.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

// The text goes into the answer through %s as it stands, so the column has to hold valid JSON; an
// empty one would leave a member without a value.
str json_array_column(int32_t domain, const char* column) {
    const str value = memory_table(table_id::domains).get(domain, str(column));
    return value.empty() ? str("[]") : value;
}

}  // namespace

void rest_account_msgtempl(http_request& c, int32_t domain, int32_t account, const str& method, const str&) {
    if (!rest_is_user(c, account)) return c.send_response_cacheable(403, str("Permission Denied"), str(), str());
    if (method != "GET") {
        log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call");
        return rest_answer_not_found(c);
    }
    rest_answer_json(c, str("{\"groups\":%s,\"messages\":%s}", format_arg_str(json_array_column(domain, "msggrp")),
                            format_arg_str(json_array_column(domain, "msgpre"))));
}
