// The accounts of a domain over REST: /rest/domain/D/users lists them,
// /rest/domain/D/addacc creates them (one extension, a list of other call
// objects, a CSV import or update) within the domain's per-kind limits,
// and /rest/domain/D/addacc/NAME deletes one.
//
// The list is for the domain's administrators and its own users; creation
// and deletion for system administrators, and for the domain's
// administrators unless the setting "ac_dom_admin" is "false".  A body
// that is no JSON object answers 400 {"error":"not_an_object"}.  The
// limits hold for every account a request would make, whatever the form:
// the accounts past a limit are refused and named, {"over_limit":[NAME,
// ...]}, with 200 when the request made others and 403 when it made none.
// Otherwise a creation that makes no account at all answers 400
// {"error":WORD} with the refusal word; the CSV operations answer "{}" when
// every line was carried out, otherwise {"errors":[{"line":N,"error":WORD},
// ...]} (the good lines done all the same; web/classic/account_csv.h gives the
// words).  The deletion goes through the REST services and answers 501
// "Not Implemented" while its slot is empty.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_domain_users(http_request& connection, int32_t domain, const str& method, const str& body);
void rest_domain_addacc(http_request& connection, int32_t domain, const str& method, const str& body,
                        const str& name);
