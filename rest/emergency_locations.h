// Emergency locations of a domain: postal addresses with coordinates that
// extensions carry (users.location) or inherit from the domain's default
// (domains.default_location).
//
// /rest/domain/{domain}/locations (domain administrator): GET lists the
// domain's locations with the one account that uses each ("user", empty
// when none or several share it); POST creates one (no "id" in the query)
// or changes the domain's location "id", and with "active" the text
// "true" makes it the default; a posted "user" of the domain gets the
// location.  DELETE removes the location "id".
//
// /rest/domain/{domain}/location (domain administrator): GET shows every
// extension with its effective location; POST and PUT set one account's
// own location ("user", "loc"); "loc" must be empty, "0" or a location of
// the domain.
//
// /rest/system/location (system administrator): GET with "sync" reports
// every emergency number to the emergency-number script.
//
// Each change is reported to the script after the store ("add"), before
// the delete ("delete") or after the answer ("assign").  Anything else is
// logged ("REST: Unsupported call for ...") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_domain_locations(http_request& connection, int32_t domain, const str& method, const str& body,
                           const str& query);
void rest_domain_location(http_request& connection, int32_t domain, const str& method, const str& body);
void rest_system_location(http_request& connection, const str& method, const str& body, const str& query);
