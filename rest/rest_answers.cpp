/*
 * Builds the stock REST answers directly on the connection, so that handlers agree on status,
 * reason and body format. A refused value takes two steps: the typed form is logged with the
 * connection's domain, then its word and name go to the common function that writes the 400
 * answer.
 */
#include "rest/rest_answers.h"

#include "accounts/value_checks.h"
#include "core/log.h"
#include "web/http_request.h"

void rest_answer_json(http_request& c, const str& body) {
    c.send_response(200, str("Ok"), str("application/json"), body);
}

void rest_answer_secret_json(http_request& c, const str& body) {
    c.send_private_response(200, str("Ok"), str("application/json"), body);
}

void rest_answer_denied(http_request& c) { c.send_response(403, str("Permission Denied"), str(), str()); }

void rest_answer_refused_value(http_request& c, const str& word, const str& name) {
    // The format puts no quotes around %j, so the formatter has to supply them: word "x" and name
    // "y" must come out as {"error":"x","name":"y"}.
    c.send_response(400, str("Bad Request"), str("application/json"),
                    str("{\"error\":%j,\"name\":%j}", format_arg_str(word), format_arg_str(name)));
}

void rest_answer_refused(http_request& c, const value_refusal& refusal) {
    log_domain_message(log_category::webserver, 5, c.domain_id, "REST: refused %s: %s", format_arg_str(refusal.name),
                       format_arg_cstr(refusal.word));
    rest_answer_refused_value(c, str(refusal.word), refusal.name);
}

void rest_answer_weak_secret(http_request& c, const str& word, const str& name) {
    rest_answer_refused_value(c, word, name);
}

void rest_answer_not_found(http_request& c) { c.send_response(404, str("Not Found"), str(), str()); }

void rest_answer_not_implemented(http_request& c) { c.send_response(501, str("Not Implemented"), str(), str()); }

void rest_answer_unsupported(http_request& c, const char* text) {
    log_domain_message(log_category::webserver, 4, c.domain_id, text);
    rest_answer_not_found(c);
}
