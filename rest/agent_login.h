// /rest/domain/{domain}/account/{account}/acd_login: whether an extension
// is logged into agent groups, its history of log-ins, log-outs and
// do-not-disturb changes ("login" rows), and logging it into or out of one
// group ("group" in the query) or all of them.
//
// An agent reads and changes only itself, a manager (the "acd" permission
// on the named group) any extension of its own domain, a domain
// administrator any of the domain.  An agent's own request is subject to
// the group's rules (jump-in list, group limit, minimum staffing); a
// manager's is not.  Every accepted change answers "true", also when those
// rules refused it: a later GET shows the outcome.  An agent without the
// permission sees only the history of groups that still list it.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_account_acd_login(http_request& connection, int32_t domain, int32_t account, const str& method,
                            const str& body, const str& query);
