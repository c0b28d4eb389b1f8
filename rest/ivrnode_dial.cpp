// The IVR node's dial test (see the header).
#include "rest/ivrnode_dial.h"

#include "accounts/account_names.h"
#include "apps/ivr/ivrnode_click.h"
#include "calls/call_objects.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

void rest_ivrnode_dial(http_request& c, int32_t node, const str& method, const str& number, const str& query) {
    if (!rest_is_domain_admin(c, account_domain(node)))
        return c.send_response_cacheable(403, str("Permission Denied"), str(), str());
    if (method != "GET") return rest_answer_unsupported(c, "REST: Unsupported call");
    // The ringing time is read but not applied: the node's call ends by
    // its own rules.
    str timeout("60"), ani;
    get_query_params2(query, str("timeout"), timeout, str("ani"), ani);
    ivr_click_to_node(new_call_id(), node, number, ani);
    rest_answer_json(c, str("true"));
}
