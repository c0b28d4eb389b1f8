// The WebSocket upgrade of a web connection (RFC 6455 handshake).
//
// The caller needs a web session (from the cookie, or named by the query's
// "sid"), an identified account, or, with `allow_wrtc_trunk` "true", the
// click-to-call page "/usr_callbutton.htm"; otherwise "403 Forbidden"
// ("Session not found").  A Sec-WebSocket-Version of 12 or less gets no
// answer.  The query's "domain" and "user" choose the acting domain and
// account when the caller may act for them; names it may not act for are
// ignored.  An offer of permessage-deflate is accepted without parameters
// (incoming messages only; outgoing frames stay uncompressed).  The answer
// is "101", the connection turns into a WebSocket connection with its
// keep-alive, and bytes that followed the request are read as frames at
// once.
//
// A session named by "sid" meets the same Origin rule as a cookie's
// (web/http/session_binding.h): a page of another Origin gets 403 "Forbidden".
//
// Main thread of the control half under ctrl_run_mutex, inside the request
// dispatcher (the Origin of the cookie's session is checked before).
#pragma once

#include "core/str.h"

struct http_request;

void websocket_upgrade(http_request& connection, const str& request);
