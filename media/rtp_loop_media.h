// The media side of the RTP thread's loop: which sockets it polls and how
// it serves them (installed into rtp_loop_services).
//
// Sockets, in the order they are added and served: for each port of the
// Call-ID map (ascending Call-ID) its IPv4 RTP and RTCP sockets while the
// IPv4 pair is in use, the IPv6 pair likewise, the sockets of its relayed
// m-lines by m-line index and its two T.38 sockets; then the RTP audio
// inputs of music on hold by port; then the multicast sending sockets.
// One datagram is read per readable socket and pass.
//
// The ports served are those listed when the sockets were added: the walk
// goes over that snapshot of indexes and skips a port freed meanwhile, so a
// callee that releases ports (its own or another) never breaks it.
//
// ICE: STUN Binding requests on a media RTP socket are checked (cookie,
// FINGERPRINT, MESSAGE-INTEGRITY under the local or the remote ICE
// password) and answered here, with a triggered check of our own; the
// first Binding success response of a browser port starts its DTLS
// handshake (message 25 "dtlsstart").  Every other datagram, checked STUN
// included, goes to the port's on_rtp.
//
// Runs on the RTP thread under srv_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "media/call_port.h"
#include "net/ip_adr.h"
#include "net/poll_set.h"

void add_media_sockets(poll_set& set);
void serve_media_sockets(const poll_set& set, uint64_t receive_time);

// How a datagram of a port's RTP socket was taken.
enum class media_datagram_use { media, dtls_start };
// The STUN step of one datagram received on the port's RTP socket
// `socket`: checks and answers an ICE connectivity check, reports the DTLS
// start.  `media` when the datagram is to go on to on_rtp.
media_datagram_use check_ice_datagram(call_port& port, udp_socket& socket, const str& datagram, const ip_adr& source,
                                      uint64_t receive_time);
// The XOR-MAPPED-ADDRESS value of a source as seen on a socket of the
// family (16: IPv6).
str xor_mapped_address_value(const ip_adr& source, const str& transaction_id, bool ipv6);
