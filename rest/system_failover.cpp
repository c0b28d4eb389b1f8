/*
 * Relays the failover module's JSON on GET and hands it the raw body on POST or PUT; parsing and
 * state stay there.
 */
#include "rest/system_failover.h"

#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/failover.h"
#include "web/http_request.h"

void rest_system_failover(http_request& c, const str& method, const str& body) {
    if (method == "GET") return rest_answer_json(c, failover_get_json());
    if (!(method == "POST" || method == "PUT")) return rest_answer_not_found(c);
    failover_set_json(body);
    rest_answer_json(c, str("true"));
}
