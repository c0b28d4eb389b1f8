#include "rest/test_email.h"

#include "apps/notices/text_emails.h"
#include "billing/performance_email.h"
#include "core/json.h"
#include "core/log.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/email_services.h"
#include "system/registry.h"
#include "web/http_request.h"

namespace {

// The subject on one line: every CR and LF a blank.
str one_line(const str& subject) { return subject.replace_all(str("\r"), str(" ")).replace_all(str("\n"), str(" ")); }

void send_test_email(const str& body) {
    json_value request(body);
    if (request.get_string(str("type")) == "performance") return send_nightly_performance_email();
    send_text_email(ctrl_read_registry(setting_email_list_performance), one_line(request.get_string(str("subject"))),
                    request.get_string(str("body")), str());
}

}  // namespace

void rest_system_testemail(http_request& c, const str& method, const str& body) {
    if (method == "GET") {
        auto clients = email_hooks().email_clients_json;
        return rest_answer_json(c, clients ? clients() : str("[]"));
    }
    if (method == "POST") {
        send_test_email(body);
        return rest_answer_json(c, str("true"));
    }
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call");
    rest_answer_not_found(c);
}
