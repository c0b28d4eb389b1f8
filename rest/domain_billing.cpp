#include "rest/domain_billing.h"

#include "billing/billing_script.h"
#include "core/log.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

// No bill function ran (no billing script, or one without it or failing,
// which the script engine logs): a read finds no data, 204 with no
// content, so a screen says billing is not set up without a failed
// request; an action has nobody to do it, 501.
void answer_without_script(http_request& c, const str& method) {
    if (method == "GET") return c.send_response(204, str("No Content"), str(), str());
    rest_answer_not_implemented(c);
}

}  // namespace

void rest_domain_billing(http_request& c, int32_t domain, const str& method, const str& body, const str& query) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    str action("retrieve");
    str json;
    if (method == "POST") {
        action = str();
        get_query_param(query, str("action"), action);
        if (action.empty()) action = str("update");
        json = body;
    } else if (!(method == "GET")) {
        log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for domain billinfo");
        return rest_answer_not_found(c);
    }
    if (!billing_script().bill) return answer_without_script(c, method);
    // The script answers later; the connection waits for it.
    c.answer_deferred = true;
    if (billing_script().bill(c.connection_id, domain, action, json) || !c.answer_deferred) return;
    c.answer_deferred = false;
    answer_without_script(c, method);
}

void answer_billing_request(int32_t connection, int32_t status, const str& body) {
    if (status == 200)
        answer_waiting_request(connection, 200, str("Ok"), str("application/json"), body);
    else
        answer_waiting_request(connection, 404, str("Not Found"), str(), str());
}
