// /rest/ivrnode/{address}/dial/{number}: the dial test by which a domain
// administrator has an IVR node call a number (click to node,
// apps/ivr/ivrnode_click.h), showing the query's "ani" as the caller number
// (the node itself when it is empty).  GET answers true whether or not a
// rule of the node's dial plan took the number (the node's log says which);
// anyone but an administrator of the node's domain gets 403, any other
// method 404.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_ivrnode_dial(http_request& connection, int32_t node, const str& method, const str& number, const str& query);
