// DTLS of browser calls: the control half's end of the DTLS-SRTP handshake
// of a browser call's media.
//
// The call port (server half) owns the UDP sockets and the SRTP contexts;
// the handshake runs here, in the `tls` session of the call's `webrtc_call`
// record (web/webrtc_call.h).  The port posts message 25
// ("dtlsstart" once its ICE check was answered, "dtlsinput" with each DTLS
// datagram, "dtlsclean" when it is cleared); we post command 26 back: "send"
// with datagrams for the browser and "keys" with the SRTP keying material once
// the handshake is complete.
//
// Retransmission (RFC 6347 section 4.2.4): the current flight is sent at
// once and again after 1, 2, 4, ... s (so at 0, 1, 3, 7, 15, 31 and 63 s)
// while the interval is below 60 s; new output from received records starts
// the series over at 1 s; a complete handshake disarms the timer.  A
// datagram carries at most `dtls_datagram_limit` bytes of records, except a
// single longer record, which goes alone.
//
// The keys and the fingerprint never reach the log.  Control timer thread,
// under ctrl_run_mutex; the sessions are touched only there.
#pragma once

#include "core/str.h"

constexpr int dtls_datagram_limit = 1400;
// No retransmission is armed once the interval reaches this.
constexpr int dtls_retransmit_limit_s = 60;

// The handler of message 25.  A Call-ID that no WebSocket connection holds
// is ignored.
void webrtc_dtls_message(const str& payload);
// Timer callback: sends the flight of the call's session (every connection
// holding the Call-ID) and arms the next retransmission, or posts the keys
// once the handshake is complete.  Arms nothing for a Call-ID no one holds.
void webrtc_dtls_retransmit(const str& call_id);
// Posts one "send" of the buffer to the call port and empties the buffer;
// an empty buffer posts nothing.
void webrtc_dtls_send(const str& call_id, str& datagram);
