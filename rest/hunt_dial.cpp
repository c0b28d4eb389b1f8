#include "rest/hunt_dial.h"

#include "accounts/account_names.h"
#include "apps/hunt/hunt_cobj.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

void rest_hunt_dial(http_request& c, int32_t group, const str& method, const str& number) {
    if (!rest_is_domain_admin(c, account_domain(group)))
        return c.send_response_cacheable(403, str("Permission Denied"), str(), str());
    if (method != "GET") return rest_answer_unsupported(c, "REST: Unsupported call");
    click_to_hunt(group, number);
    rest_answer_json(c, str("true"));
}
