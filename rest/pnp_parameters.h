// The plug-and-play parameters that phone templates use, overridden at
// three levels: /rest/system/parameters (system administrators),
// /rest/domain/{domain}/parameters (the domain's administrators) and
// /rest/user/{address}/parameters (the account and its administrators).
// A phone's file takes a parameter from the account's row of "pnp_parms",
// else the domain's, else the system's, else the definition's default.
//
//  - GET lists every defined parameter in name order: the level's own value
//    ("" without a row), whether the level overrides it (at the system:
//    its row differs from the default), whether it spans lines, its label,
//    vendor, and the value that applies without the level's row.
//  - POST of {"name","value"} stores the level's row; a parameter that is
//    not a text area loses every blank, tab, CR and LF of its value, and an
//    empty value deletes the level's rows of that name.  "true" whatever it
//    changed.  A value of the wrong form for the parameter's declared form
//    (the list's "form", "min", "max" and "values") is refused, 400
//    {"error":WORD,"name":PARAMETER}, and nothing stored.
//  - DELETE ?name=N (domain and account levels) deletes the level's row;
//    a missing row counts as an unsupported call.
// A name that could not name a web file (a leading '/', a ".." segment, a
// control byte, more than 255 bytes), another method and a missing row are
// logged ("REST: Unsupported call for admins") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_system_parameters(http_request& connection, const str& method, const str& body);
// The word refusing the value for the parameter's declared form
// (rest/descriptors_tool/described_fields.h), "" when it may be stored or
// the parameter declares none.
const char* pnp_parameter_problem(const str& name, const str& value);
void rest_domain_parameters(http_request& connection, int32_t domain, const str& method, const str& body,
                            const str& query);
void rest_user_parameters(http_request& connection, int32_t account, const str& method, const str& body,
                          const str& query);
