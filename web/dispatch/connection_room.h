// Which connection gives way when a listener kind's share of the connection
// limit is full (system/control_loop.h `accept_connection`).
//
// Idle connections from many addresses fill a share as fast as they come
// and cost the attacker nothing; refusing the newcomer would lock everyone
// else out.  So the newcomer takes the place of the connection that has
// done least, and a flood costs the flood's own connections.  The rank,
// least first:
//   1. finishing: closed, its last answer written or being drained;
//   2. no request: nothing recognised yet, or an HTTP connection that never
//      completed a request head (a silent, half-open TLS or slow head),
//      the longest waiting (the oldest accept) first;
//   3. idle, never shown a session or valid credentials;
//   4. idle, with a session or valid credentials (an office's browsers);
//   5. busy: in the middle of a request body or an answer (output queued,
//      a file or audio being sent, an answer awaited from elsewhere), or a
//      WebSocket or tunnel, which carry a client's live traffic.
// Within ranks 1 and 3 to 5 the connection whose idle timer is due first
// goes first: it is the one idle longest, and would go soonest anyway.
//
// Scale: one walk over the connections per make-room, at most the
// connection limit (1000 by default).  Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "net/listening_ports.h"

struct http_request;

enum class room_rank : int32_t { finishing, no_request, idle_unknown, idle_known, busy };

room_rank connection_room_rank(const http_request& c);
// The open connection accepted on a listener of the kind that ranks lowest,
// other than `except`; 0 for none.
int32_t least_active_connection(listener_protocol kind, int32_t except);
