// The media side of the RTP thread's loop: which sockets it polls and how
// it serves them (installed into rtp_loop_services).
//
// Sockets: every open media socket is in the RTP loop's event set, put
// there by the code that opens it (`watch_port_sockets` and its siblings)
// under a token that names its owner and role: a call port's IPv4 or IPv6
// RTP or RTCP socket, a socket of one of its relayed m-lines, one of its two
// T.38 sockets, an RTP audio input of music on hold, a multicast sending
// socket.  A socket leaves the set when it closes.  One datagram is read per
// readable socket and pass, in the order the kernel reports them; a call
// port's RTP socket whose datagram was already waiting when the previous
// pass was woken has fallen behind, and gives what else it holds in one
// read, served in order in the same pass.
//
// A token is checked before its socket is read: the port must still be in
// use and the socket of that role must still be the descriptor of the
// token, so a socket closed (or a port freed) by an earlier callback of the
// same pass is skipped.  A pair of a family that the port does not use is
// not read; it leaves the set, as it would not have been polled.
//
// ICE: STUN Binding requests on a media RTP socket are checked (cookie,
// FINGERPRINT, MESSAGE-INTEGRITY under the local or the remote ICE
// password) and answered here, with a triggered check of our own, both
// from the local address the check was sent to (a browser port's sockets
// tell it); the first check of a port without a path, and a nominating
// one of another path, set where its media goes and leaves from.  A
// controlled far end is nominated that path only: a check of another pair
// gets a triggered check without USE-CANDIDATE.  The first Binding success
// response of a browser port starts its DTLS handshake (message 25
// "dtlsstart").  Every other datagram, checked STUN included, goes to the
// port's on_rtp.
//
// Runs on the RTP thread under srv_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "media/call_port/call_port.h"
#include "media/moh_source.h"
#include "net/event_set.h"
#include "net/ip_adr.h"

// Puts the port's open media sockets (RTP and RTCP of both families, the
// relayed m-lines, T.38) into the RTP loop's event set under their tokens;
// called again after a socket changed its role (RTP socket to T.38).
void watch_port_sockets(call_port& port);
// The same for the sockets of one RTP audio input and for the multicast
// sending sockets.
void watch_audio_stream(rtp_audio_stream& stream);
void watch_multicast_sockets();
// Serves the `ready` sockets of a wait of the event set.
void serve_media_sockets(const event_set& set, int ready, uint64_t receive_time);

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
