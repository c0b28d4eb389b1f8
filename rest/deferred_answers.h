// REST requests whose answer comes later, from a script or an outgoing
// request: the connection ids that still wait for such an answer.
//
// A handler that hands its request on marks its connection as waiting; the
// later answer takes the mark and finds the connection again by its id.  An
// answer for a connection that no longer waits (answered already, closed,
// or never marked) is dropped, since an unsolicited answer would be read by
// the client as the answer to its next request.  Connection ids are never
// reused, so a closed connection's mark can never match a new one; marks of
// closed connections are dropped as new ones are made.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

struct http_request;

void expect_deferred_answer(const http_request& connection);
// The waiting connection of that id, its mark taken; null when none waits.
http_request* take_deferred_answer(int32_t connection_id);
