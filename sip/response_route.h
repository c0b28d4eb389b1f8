// Where a response goes: the route steps taken from its top Via (RFC 3261
// section 18.2.2, with "received" and "rport" of RFC 3581).  The steps are
// texts of the routing code: "udp|tcp|tls address port" for a concrete next
// hop (also for a Via that names an address), "aaaa|a transport host port"
// for a host name still to be resolved.
//
// Pure function of its inputs; any thread.
#pragma once

#include <vector>

#include "core/str.h"

struct response_route {
    str transport;           // "udp", "tcp", "tls", or what an unknown protocol names
    std::vector<str> steps;  // first step first; empty when unroutable
};

// The route of a response with this top Via value and connection key (empty
// when the request did not come through a kept connection).  Unknown
// protocols are logged.
response_route response_route_steps(const str& top_via, const str& connection_key);
