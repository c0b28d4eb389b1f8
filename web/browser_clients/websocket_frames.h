// WebSocket (RFC 6455) on a web connection after the upgrade: the accept
// value of the handshake, the frames read and written, and the keep-alive.
//
// Reading (`http_request::process_websocket_input`): every complete frame
// is cut off the front of the connection's input; masking is optional; a
// frame marked compressed is inflated with the connection's
// permessage-deflate stream (RFC 7692, the window carried from message to
// message).  Text and binary messages go to the command handler; a message
// sent in fragments is reassembled first.  Close is answered with an empty
// close frame and ends the connection once written; ping with a pong of the
// same payload; a pong re-arms the keep-alive.  Other opcodes, and a
// continuation frame with no message begun, are logged ("Received websocket
// frame %d") and dropped.
//
// Bounds: a frame length of 2^31 or more, a message longer than the
// setting max_tcp_length, or an inflated message longer than that closes
// the connection with the status 1009 (message too big); so does input that
// the inflater cannot decode, since its shared window is then lost.
//
// Keep-alive: the first ping 10 s after the upgrade, removal 15 s after it;
// each pong arms the next ping 20 s later and the removal 60 s later.
// "avoid-disconnect" moves the next ping to 10 s from then.
//
// Control half under ctrl_run_mutex: input on the main thread, the timer
// on the control timer thread; the timers hold the connection id.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

constexpr int32_t websocket_first_ping_s = 10;
constexpr int32_t websocket_first_removal_s = 15;
constexpr int32_t websocket_next_ping_s = 20;
constexpr int32_t websocket_removal_s = 60;
// Close status of a frame or message past the size limit.
constexpr int32_t websocket_status_too_big = 1009;

// The Sec-WebSocket-Accept value of the client's Sec-WebSocket-Key
// (trimmed of blanks, tabs, CR and LF).
str websocket_accept_key(const str& key);
// The payload with byte i XORed with key byte i mod 4.
str websocket_unmask(const str& key, const str& payload);
// One frame as sent: FIN and the opcode, the length in the shortest form
// (eight bytes of which the first four are zero above 65535), no mask.
str websocket_frame(int32_t opcode, const str& payload);
// Timer callback "http_request::websocket_refresh": pings the connection of
// that id when it is still there.
void websocket_refresh(int32_t connection_id);
// Arms the next keep-alive ping of the connection `seconds` from now.
void arm_websocket_ping(http_request& connection, int32_t seconds);
// The connection's own frame parser, as the input hand-off calls it.
void process_websocket_input(http_request& connection);
