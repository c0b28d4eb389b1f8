// The control half's SIP input on the SIP UDP sockets, and what the stream
// input (web/streams/sip_stream.h) shares with it.
//
// Every datagram that the main loop reads from a socket of
// `sip_udp_sockets` comes to `receive_sip_udp`, in this order:
//  1. the IP access filter (SIP/UDP): a blacklisted source is dropped
//     silently; with the setting ip_sip_udp_filter "true" a source on no
//     list is dropped and counted (`sip_udp_rejected_count`, a SIP level 5
//     line at the 1st, 10th, 100th and every 1000th);
//  2. STUN: 8 bytes or more beginning with byte 0 or 1 are never SIP; a
//     Binding Request is answered on the receiving socket with a Binding
//     Success Response (RFC 3489 form, the request's 16 bytes after the
//     length repeated, MAPPED-ADDRESS of the source); other types are
//     ignored; no log line either way;
//  3. 4 bytes or fewer (keep-alives) are dropped silently;
//  4. framing: the datagram must hold a complete message (header block and
//     as many body bytes as Content-Length says, none without it); else
//     SIP level 8 "Illegal pdu(source=length): first 100 bytes in hex" and
//     the datagram is dropped;
//  5. a new REGISTER may be shed here while the core is full
//     (receipt_shedding.h): answered 503 on the receiving socket, it goes
//     no further;
//  6. the hand-over to the server half (`post_sip_packet`) with the key
//     "udp:N" (N the socket's index), the whole datagram and how long it
//     waited in the kernel, which the server half's load shedding counts,
//     and whether the shedding here let it pass;
//  7. a source on no list is reported to the automatic blacklisting with
//     the weight of its first bytes (`sip_failure_weight`), once: the same
//     bytes again from the same address and port within a repeat's gap
//     (repeat_keys.h) are a phone's retransmission, no new attempt.
// The control half parses SIP here only to refuse it.  Nothing is ever
// answered to a dropped or malformed datagram.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/ip_adr.h"
#include "sip/sip_message.h"

// One datagram from the SIP UDP socket with that index in
// `sip_udp_sockets`; `local` is the socket's address towards the source.
void receive_sip_udp(int32_t index, const str& datagram, const ip_adr& source, const ip_adr& local,
                     uint64_t waited_ns = 0);

// Datagrams dropped by the ip_sip_udp_filter rule since start.
uint32_t sip_udp_rejected_count();

// True when "response=" occurs anywhere in the text.
bool has_response_param(const str& text);
// The failed-authentication weight of a message from a source on no list:
// "INVITE " 32, "REGISTER " and an INVITE or SUBSCRIBE carrying "response="
// 0, any other message 1 (case-sensitive, at the first byte).  A REGISTER
// counts nothing on arrival: every phone's first one is challenged, and
// phones behind one address would add up to a blacklisting; the registrar
// reports the answers whose password it checked and found wrong (message
// 27).  An INVITE with credentials answers the challenge of the one before
// it, which was counted: its digest is judged as it is checked (a wrong
// password counted, a proven one forgiving the address), not at arrival,
// where a caller's calls that a busy server answers late would add up to
// a blacklisting before the first proof is read.
int32_t sip_failure_weight(const str& message);

// The comment of a blacklisting caused by a SIP message: "%s %s@%s" with the
// method of a request or the status code of a response, the user and the
// lower-case host of the From URI.  The automatic blacklisting's describer.
str describe_failed_sip(const str& message);
// The same of a parsed message.
str describe_failed_sip(const sip_message& message);
