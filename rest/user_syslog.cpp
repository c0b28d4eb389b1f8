/*
 * Passes a GET straight to the device log code and sends its JSON unchanged; other methods are
 * logged and answered as not found.
 */
#include "rest/user_syslog.h"

#include "core/log.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/device_syslog.h"
#include "web/http_request.h"

void rest_user_syslog(http_request& c, int32_t account, const str& method) {
    if (method == "GET") return rest_answer_json(c, device_syslog_json(account));
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call");
    rest_answer_not_found(c);
}
