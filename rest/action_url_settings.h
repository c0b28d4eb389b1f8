// /rest/domain/{domain}/actionurl_settings: the web addresses that the
// domain's events call (action URLs) and its general notification address,
// as {"table":"domains","settings":[{"name":COLUMN,"value":TEXT},..]} in a
// fixed order.  POST and PUT take the same form back and write the named
// columns of the domain's row.
//
// A domain administrator writes only these twelve columns, so that the
// domain's limits, billing plan or credit stay the system administrator's;
// a system administrator writes any declared column of "domains".  Other
// names, and bodies of another form, are skipped without a message; the
// answer is {} in every case.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_domain_actionurl_settings(http_request& connection, int32_t domain, const str& method, const str& body);
