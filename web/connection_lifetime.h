// The end of a connection and the throttling of its output.
//
// A connection ends through `remove_http`: when its idle timer fires, when
// the peer closes, when the main loop finds it `closed` with everything
// written, or when other code ends it.  The removal tells the services that
// keep state per connection (by protocol: the CSTA session, the server
// half's SIP connection, the FTP passive listener, the browser
// registration; and a tunnel's records of it), the rooms' through
// web/connection_services.h, and erases it from the connection map, which
// closes the socket.
//
// `slowdown` holds a connection's output back for some seconds (failed
// authentications, redirects): replies are queued but written only when
// `resume` runs.
//
// The timer callbacks carry the connection id and look the connection up
// again; a connection that is gone is ignored.  Control half, under
// ctrl_run_mutex (main thread and control timer thread).
#pragma once

#include <cstdint>

struct http_request;

// Removes the connection of that id (nothing when there is none).  Timer
// callback "http_request::remove_http", also called directly; never from
// inside the connection's own input handling.
void remove_http(int32_t connection_id);
// Holds the connection's output for that many seconds (nothing for 0 or
// less); a later call re-arms the end.
void slowdown(http_request& connection, int32_t seconds);
// Timer callback "http_request::resume": releases the held output.
void resume(int32_t connection_id);
// Closes the first FTP passive-data listener of that port (nothing for 0).
void close_ftp_passive_listener(int32_t port);
