#include "rest/domain_billing.h"

#include "billing/billing_script.h"
#include "core/log.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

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
    if (!billing_script().bill) return rest_answer_not_implemented(c);
    // The script answers later; the connection waits for it.
    c.answer_deferred = true;
    if (billing_script().bill(c.connection_id, domain, action, json) || !c.answer_deferred) return;
    c.answer_deferred = false;
    rest_answer_not_implemented(c);
}

void answer_billing_request(int32_t connection, int32_t status, const str& body) {
    if (status == 200)
        answer_waiting_request(connection, 200, str("Ok"), str("application/json"), body);
    else
        answer_waiting_request(connection, 404, str("Not Found"), str(), str());
}
