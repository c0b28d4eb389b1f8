// /rest/domain/{domain}/button_templates and /rest/user/{address}/
// button_templates: the named sets of desk-phone keys of a domain.  GET
// lists and reads templates, gives the keys one phone ends up with, the
// extensions that use a template, and the script layer's catalogue of
// phone models; POST creates, changes and (with an empty name or keys)
// deletes a template, keeping the in-memory profiles and the model
// defaults in step.
//
// Reading needs an administrator of the domain or the account itself;
// the phone keys, the extension list and writing need an administrator of
// the domain (a user falls through to the later cases, and his POST is
// not served).  The keys are given only for a phone of the domain: another
// domain's phone would show that domain's names and numbers.  Without the
// script layer the catalogue answers 501 "Not Implemented".
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_button_templates(http_request& connection, int32_t domain, int32_t account, const str& method,
                           const str& body, const str& query);
