// The input of every accepted connection: `on_input`.
//
// Whatever a connection carries, each chunk read from it enters here, in
// this order: the IP access filter (a blacklisted peer's bytes are dropped
// before decryption), TLS decryption (and the TLS records to send back),
// the end of the connection's opening deadline (its first byte, with TLS
// the end of the handshake: http_request::expect_opening), the discarding
// of a refused connection's input, the size limit of the input buffer, the
// recognition of the protocol from the first bytes of a web connection
// ("QZT!" a tunnel, only from a peer that may open one (see
// web/streams/tunnel_server.h), an upper-case letter HTTP, a CSTA frame
// header), and the hand-off to the protocol's handler.
//
// HTTP: complete requests are cut off the front of the input one after the
// other, in the order received, and handed to the request dispatcher
// (`process_request`); an "Expect: 100-continue" gets one "100 Continue" as
// soon as its head is complete.  A request body is framed by its
// Content-Length only, and a length beyond what the caller may send is
// refused as soon as the head is read, before any of the body: "413
// Request entity too large" and the close.  A caller without credentials
// (no live session's cookie, no Authorization header, a peer that no
// access list whitelists) may send `input_free_limit` bytes, one with them
// the setting max_tcp_length, a system administrator's session any length.  So that no request is read two ways:
//  - a Transfer-Encoding other than "identity" gets "411 Length Required";
//  - a Content-Length that is not all digits, does not fit 63 bits, or comes
//    twice with different values (long or compact name "l") gets
//    "400 Bad Request";
//  - a head without its empty line within `http_head_limit` bytes gets
//    "431 Request Header Fields Too Large";
// each followed by the close of the connection, its further input ignored.
//
// Size limit of the other protocols (and of input not yet recognised):
// above 1 MiB of buffered input, a connection whose session is not a system
// administrator's is refused once it holds more than the setting
// max_tcp_length (16 MiB by default): one "413 Request entity too large",
// then every further byte is discarded until the idle time-out.
//
// Main thread of the control half, under ctrl_run_mutex (asserted).
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/http_message.h"

struct http_request;

constexpr int32_t input_free_limit = 1048576;
constexpr const char* tunnel_magic = "QZT!";

// One chunk just read from the connection (encrypted when it runs TLS),
// with the pass's scheduler-clock time for the traffic counters.
void on_input(http_request& connection, const str& bytes, uint64_t now_ns);
