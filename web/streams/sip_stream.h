// SIP over the accepted TCP and TLS connections of the SIP listeners
// (connections of protocol type 7): the cutting of the received stream into
// messages for the server half, and the sender of packets on such a
// connection.
//
// Input: the web server appends what a connection received (decrypted on
// TLS) to the connection's input buffer and calls `receive_sip_stream`,
// which takes the complete messages off the front:
//  - a peer that the IP access filter blacklists (SIP streams) has its
//    input dropped and its connection closed, so its buffer never grows;
//  - leading blanks, CR and LF are keep-alives: taken out, logged at SIP
//    level 9 ("SIP: %d bytes from %s"), never answered;
//  - a STUN message (20 bytes or more, first byte 0 or 1, second byte not
//    0) is taken out whole and ignored: no answers over streams;
//  - each complete message (header block and Content-Length body bytes) is
//    handed to the server half with the key "tcp:ID" or "tls:ID" and
//    transport "tcp" or "tls", and from a peer on no list counted for the
//    automatic blacklisting with the weight of its first bytes;
//  - a buffer that passes `sip_stream_limit` bytes without a complete
//    message, or whose Content-Length cannot be read as a length, closes
//    the connection: the socket is released and the connection removed at
//    once by its idle timer.
// Messages that arrive together are handed over in the order they came.
//
// Output: `send_sip_tcp` fills the placeholders of the packet's items for
// the connection's local address (as the host names it towards the peer),
// writes the packet (encrypting on TLS, queueing what the socket does not
// take at once) and logs it.
//
// Main thread and control timer thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "web/http_request.h"

// Input without a complete message beyond this closes the connection.
constexpr int32_t sip_stream_limit = 65536;

void receive_sip_stream(http_request& connection);
// Tells the server half that the connection is closed (an empty packet
// under its key), so that the registrations bound to it go.  The web
// server calls it when it removes a SIP connection.
void sip_stream_closed(http_request& connection);

// `domain` and `index` (the call port; 65536 for none) serve the packet
// log; `media_port` is the call port's RTP port as text, empty for none.
void send_sip_tcp(http_request& connection, int32_t domain, int32_t index, const str& items, const str& media_port);
