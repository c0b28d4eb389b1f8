/*
 * Answers an administrator's GET with a JSON array built directly from the table of call objects,
 * after checking first the access and then the method.
 */
#include "rest/current_calls.h"

#include "core/log.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

void rest_domain_calls(http_request& c, int32_t domain, const str& method, const str&, const str&) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method != "GET") {
        log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for domain admins");
        return rest_answer_not_found(c);
    }
    db_table& calls = memory_table(table_id::cobjs);
    str out("[");
    // Selects the rows of this domain whose "nolog" is empty; a call with some text there is left
    // out.
    for (int call : calls.select2(str("domain"), str(domain, 0), str("nolog"), str())) {
        // The opening bracket alone has length 1, so the first call gets no comma before it;
        // without calls the answer is "[]".
        if (out.length() > 1) out += ',';
        out += str("{\"id\":%j,\"from\":%j,\"to\":%j,\"start\":%j,\"connect\":%j,\"cmc\":%j,\"state\":%j}",
                   format_arg_str(calls.get(call, str("id"))), format_arg_str(calls.get(call, str("from"))),
                   format_arg_str(calls.get(call, str("to"))), format_arg_str(calls.get(call, str("t0"))),
                   format_arg_str(calls.get(call, str("t1"))), format_arg_str(calls.get(call, str("cmc"))),
                   format_arg_str(calls.get(call, str("state"))));
    }
    out += ']';
    rest_answer_json(c, out);
}
