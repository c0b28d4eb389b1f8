// The presence commands of the WebSocket clients: "get-users" (the domain
// state, answered to the connection), "blf" (busy lamps of
// extensions by name, "sub" before "add"), "own-calls", "user-calls" (of
// an extension, or the queue of an agent group the user manages),
// "orbit-calls", "domain-calls" and "system-calls".  Each is checked here
// against the connection's login, since presence itself knows connections
// only by id.
//
// Hazards: control half only, under `ctrl_run_mutex`, on the connection's
// input.  Names and arrays come from the client: unknown names and accounts
// of another kind are dropped; the arrays are bounded by the
// WebSocket message size.
#pragma once

#include "core/str.h"

struct http_request;
class json_value;

void presence_command(http_request& connection, const str& action, const json_value& message);
