// /rest/system/domaininfo: one summary per domain for the system
// administrator's domain list (names, country, account counts, the share
// of registered extensions and the count of bindings, whether packet
// capture is on; a capture switch whose time has passed is cleared on the
// way), and /rest/system/getip/A/B: the local address the system uses
// towards A (towards 8.8.8.8 when A is no IPv4 address; nothing is sent)
// and the last port it serves for B ("tftp", "https", else HTTP).
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_domaininfo(http_request& connection, const str& method, const str& body);
void rest_system_getip(http_request& connection, const str& method, const str& body, const str& address,
                       const str& protocol);
