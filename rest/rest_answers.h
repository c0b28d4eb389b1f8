// The answers that REST handlers share: a JSON body (200 "Ok",
// "application/json"), a refused access check (403 "Permission Denied"),
// a method or case the handler does not serve (404 "Not Found"), a value
// or secret it may not store (400 "Bad Request" with a JSON body) and a
// service that is not there yet (501 "Not Implemented"), the last three
// with an empty content type and body.
#pragma once

#include "core/str.h"

struct http_request;

void rest_answer_json(http_request& connection, const str& body);
// rest_answer_json for a body that holds a secret (a session id, a login
// token, credentials, a drawn password): "Cache-Control: no-store".
void rest_answer_secret_json(http_request& connection, const str& body);
void rest_answer_denied(http_request& connection);
void rest_answer_not_found(http_request& connection);
void rest_answer_not_implemented(http_request& connection);
// A value the request may not store: 400 "Bad Request",
// {"error":WORD,"name":NAME} with the word of the reason and the name of
// the setting or member.
void rest_answer_refused_value(http_request& connection, const str& word, const str& name);
// A typed value of the wrong form (accounts/value_checks.h):
// `rest_answer_refused_value` with its word and member.
struct value_refusal;
void rest_answer_refused(http_request& connection, const value_refusal& refusal);
// A secret refused by the password policy (accounts/password_rules.h):
// `rest_answer_refused_value` with the policy's word.
void rest_answer_weak_secret(http_request& connection, const str& word, const str& name);
// A method or case the handler does not serve, after the log line `text`
// (WEBSERVER, level 4, global log and the connection's domain's log).
void rest_answer_unsupported(http_request& connection, const char* text);
