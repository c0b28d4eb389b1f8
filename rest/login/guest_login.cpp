// The guests' login (see the header).
#include "rest/login/guest_login.h"

#include "core/log.h"
#include "rest/rest_answers.h"
#include "rest/rest_services.h"
#include "web/http_request.h"

void rest_system_guestlogin(http_request& c, const str&, const str& body) {
    const rest_services& services = rest_dispatch_services();
    if (!services.emit_guest_login) return rest_answer_not_found(c);
    // A script may answer inside the event already.
    c.answer_deferred = true;
    // The flag is read again after the event: if it was cleared meanwhile, the script has already
    // answered, and a 503 would be a second response.
    if (services.emit_guest_login(str("guest-login"), c.connection_id, body) || !c.answer_deferred) return;
    // Cleared before the 503, so the connection no longer counts as waiting for a script.
    c.answer_deferred = false;
    log_domain_message(log_category::webserver, 5, c.domain_id, "REST: No script takes guest logins");
    c.send_response(503, str("Service Unavailable"), str("application/json"),
                    str("{\"error\":\"no_guest_login_script\"}"));
}
