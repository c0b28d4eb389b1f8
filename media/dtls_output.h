// Command 26: what the control half's DTLS session of a browser call hands
// back to its call port.
//
// Server timer thread, under srv_run_mutex (the dispatcher checks it).
#pragma once

#include "core/str.h"

// Item 19 the call-port reference, 74 the action, 73 the data, 104 the SRTP
// protection profile number, 78 the key parameters, 33 the local DTLS role.
// "send": the data goes out as one datagram on each RTP socket of the port
// in use (IPv4, then IPv6) to that socket's destination and into the
// port's capture; "keys": the keying material exported from the handshake
// becomes the port's SRTP keys (profile 1 "AES_CM_128_HMAC_SHA1_80",
// others "AES_CM_128_HMAC_SHA1_32"; the role "client" protects what the
// port sends with the client key); "reset": the port reports no further
// DTLS start.  An unknown reference or action does nothing.
void soap_wrtc_dtls_output(const str& payload);
