// The three answers that REST handlers share: a JSON body (200 "Ok",
// "application/json"), a refused access check (403 "Permission Denied")
// and a method or case the handler does not serve (404 "Not Found"), the
// last two with an empty content type and body.
#pragma once

#include "core/str.h"

struct http_request;

void rest_answer_json(http_request& connection, const str& body);
void rest_answer_denied(http_request& connection);
void rest_answer_not_found(http_request& connection);
