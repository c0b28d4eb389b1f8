// The server half's media port numbers, multicast sending sockets and the
// destinations of relayed m-lines.
//
// Port pools: every distinct range (begin, end) asked for gets one pool of
// its even ports in a random order fixed when the pool is built; ports are
// handed out cyclically in that order.  A pool does not know which of its
// ports are bound: a port still in use simply fails to bind and the caller
// takes the next one.  Pools are never removed (one per trunk range at
// most, each at most 32768 entries).
//
// Multicast: paging ports send through the shared sockets of
// `multicast_sockets4` and `multicast_sockets6`, rebuilt whenever the
// settings mcast_addresses or mcast_ttl change.
//
// Everything here runs under srv_run_mutex (server timer thread or RTP
// thread); nothing has a lock of its own.
#pragma once

#include <cstdint>
#include <list>

#include "core/str.h"
#include "media/call_port/call_port.h"
#include "net/ip_adr.h"
#include "net/udp_socket.h"

// The next even RTP port of the range; 0 as begin or end takes the
// settings port_begin and port_end, a range that is empty or inverted
// becomes 49152 to 57344 (end exclusive).
int32_t next_media_port(int32_t begin, int32_t end);
// Forgets every pool (tests).
void reset_port_pools();

// An address that media can be sent to: address bytes that are not all
// zero and a port.
bool media_address_usable(const ip_adr& adr);

extern std::list<udp_socket>& multicast_sockets4;
extern std::list<udp_socket>& multicast_sockets6;
// Rebuilds both lists from mcast_addresses and mcast_ttl.
void setup_multicast_ports();

// The destinations of a relay pair: without `force` an already set
// destination stays; otherwise the address becomes the destination of the
// pair's socket.
void relay_set_rtp_dest(relay_socket_pair& pair, int32_t port_index, const ip_adr& adr, bool force);
void relay_set_rtcp_dest(relay_socket_pair& pair, int32_t port_index, const ip_adr& adr, bool force);
// A packet arrived on the pair's RTP (RTCP) socket from `source` at `now`:
// true when it is taken.  Each socket learns its source from the first
// packet and follows another one only once the learnt source has been
// silent for `quiet_ns` (media_source_quiet_ns); once RTP has been taken,
// RTCP is taken only from the same host.  A datagram that is not taken is
// not relayed.
bool relay_follow_rtp_source(relay_socket_pair& pair, int32_t port_index, const ip_adr& source, uint64_t now,
                             uint64_t quiet_ns);
bool relay_follow_rtcp_source(relay_socket_pair& pair, int32_t port_index, const ip_adr& source, uint64_t now,
                              uint64_t quiet_ns);
// How long a learnt media source may be silent before another address may
// take over, for a port whose media time-out is `rtp_timeout_s`.
uint64_t media_source_quiet_ns(uint32_t rtp_timeout_s);
// Whether a datagram that reached the relay pair of m-line `line` on `p`
// may name the pair's source and be relayed.  On an RTP m-line of the far
// end's relayed SDP: only what RFC 7983 sorts into STUN, ZRTP, DTLS and
// RTP; RTP of version 2 with a header that fits and, on the RTP socket, a
// payload type of that m-line or an RTCP packet type (RTCP multiplexed),
// on the RTCP socket an RTCP packet type.  Other m-lines (T.38 in UDPTL,
// ...) carry what their protocol gives and are not looked into.
bool relay_datagram_plausible(const call_port& p, int32_t line, const str& datagram, bool is_rtp);

// Server commands that link ports (item 19 names the port).
void soap_change_rtp_dest(const str& payload);
void soap_clear_rtp_dest(const str& payload);
void soap_connect_calls(const str& payload);
void soap_set_listener(const str& payload);
// Server commands that set what a port plays and records.
void soap_set_playfile(const str& payload);
void soap_set_playback_speed(const str& payload);
void soap_set_mohfile(const str& payload);
void soap_set_recording(const str& payload);
void soap_change_record_filename(const str& payload);
// Server command 12, delete a file (or, with its flag, only drop it from
// the cache).  A recording of a port that still writes the file is closed
// first, so that its last append is served before the delete and the file
// is not created again behind it.
void soap_delete_file(const str& payload);
// Server commands that set one switch of a port: 4 muted in its
// conference, 70 recording paused, 66 fax tones reported.
void soap_call_mute(const str& payload);
void soap_set_mute_recording(const str& payload);
void soap_fax_detection(const str& payload);
// Command 11: releases the port of that plain index (not a reference).
void soap_delete_callport(const str& payload);
