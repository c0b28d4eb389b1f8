// /rest/user/{address}/reghist and /rest/domain/{domain}/reghist: the
// registration history of one account (query "duration", "gap" and
// "format": "raw", "summary" or the entries of the window), and the
// registration summary of chosen extensions of a domain ("duration",
// "gap", and either "ext", a comma-separated list of extension names, or
// "parm" and "val", the extensions whose account setting "parm" equals
// "val").  Without "ext" and "parm" no extension is chosen, which is
// logged.  GET only; any other method is logged ("REST: Unsupported call")
// and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_user_reghist(http_request& connection, int32_t account, const str& method, const str& query);
void rest_domain_reghist(http_request& connection, int32_t domain, const str& method, const str& query);
