/*
 * Turns an administrator's POST into one report mailing: access is checked before the method, and
 * the body's list passes the recipient filter before anything is sent.
 */
#include "rest/cdr_email.h"

#include "billing/domain_cdr_report.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

str cdr_report_recipients(const str& list) {
    str out;
    for (const str& piece : split(list, ';')) {
        // Only blanks and tabs are trimmed, so a CR at either end survives to the check below and
        // drops its recipient: "a@x; ;b@y\r" gives "a@x".
        const str recipient = piece.trim_set(str(" \t"));
        if (recipient.empty() || recipient.contains_char('\r') || recipient.contains_char('\n') ||
            recipient.contains_char('\0'))
            continue;
        if (!out.empty()) out += ';';
        out += recipient;
    }
    return out;
}

void rest_domain_email(http_request& c, int32_t domain, const str& method, const str& body) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method != "POST") {
        log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call");
        return rest_answer_not_found(c);
    }
    const json_value request(body);
    const str recipients = cdr_report_recipients(request.get_string(str("email_cdr")));
    if (!recipients.empty()) send_cdr_report_email(domain, recipients, 1, request.get_string(str("cdr_as_att")), 0);
    rest_answer_json(c, str("true"));
}
