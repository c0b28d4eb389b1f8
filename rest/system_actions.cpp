#include "rest/system_actions.h"

#include "core/json.h"
#include "core/log.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "rest/rest_services.h"
#include "system/process.h"
#include "system/software_update.h"
#include "web/http_request.h"

void rest_system_swupdate(http_request& c, const str& method, const str& body) {
    software_update_state& progress = software_update_progress();
    if (method == "GET")
        return rest_answer_json(
            c, str("{\"total\":%j,\"done\":%j,\"initiated\":%j,\"finished\":%j,\"success\":%j}",
                   format_arg_int(progress.total), format_arg_int(progress.done), format_arg_bool(progress.initiated),
                   format_arg_bool(progress.finished), format_arg_bool(progress.success)));
    if (method == "PUT" || method == "POST") {
        host_syslog_notice(str("Request software update"));
        progress.initiated = true;
        progress.finished = false;
        start_software_update(json_value(body).get_string(str("url")));
        return rest_answer_json(c, str("true"));
    }
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for software update");
    rest_answer_not_found(c);
}

void rest_system_script(http_request& c, const str& method, const str& body, const str&) {
    if (!rest_is_super_admin(c, true)) return c.send_response(403, str("Permission denied"), str(), str());
    if (method != "POST") {
        log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for script");
        return rest_answer_not_found(c);
    }
    auto run = rest_dispatch_services().js_run_rest_script;
    if (!run) return rest_answer_not_implemented(c);
    c.send_response(200, str("Ok"), str("text/plain"), str(run(body) ? "true" : "false"));
}
