// The control half's SIP output: the address placeholders of outgoing
// packets and the sender on the SIP UDP sockets.
//
// The server half builds every packet it sends but owns no socket, so the
// local address and port by which a packet leaves are known only here.  It
// hands each packet over as a run of items (tags as `sip_message::print`
// writes them):
//   54 the start line: replaces what was assembled so far, filled;
//   61 a header line with placeholders: appended, filled;
//   59 a header line without: appended as it is;
//   60 the name of the length header ("Content-Length" or "l"): the length
//      line and the body end the packet;
//   15 the body: filled only when a media port is given;
//   88 the method, for the log.
// The length line is written after the body was filled, so the announced
// length always equals the body that is sent; without a length-header name
// no empty line and no body are appended.
//
// Placeholders: {x-pre-trans} the transport name; {x-pre-adr} the local
// address (IPv6 in brackets) through the address representation list;
// {x-pre-adrs} the media address (the concrete address the call port's
// sockets bind, net/media_bind.h, else the local address; no brackets) through the list; {x-pre-port} the local
// port; {x-pre-lport} the media port; {x-pre-cport} the media port + 1
// (empty without a media port); {x-pre-alias} ";alias" on TLS, nothing
// otherwise; {x-pre-ipv} "IP6" or "IP4".  Any other text in braces stays.
// Filling scans the text once and never looks into a value it inserted, so
// a value that itself holds "{x-pre-" is copied as it is: nothing loops or
// expands.
//
// The address representation list (setting ip_replacement_list, entries
// "a.b.c.d/text" separated by blanks) is read the first time a placeholder
// needs it and kept for the life of the process.
//
// Everything here runs in the control half under ctrl_run_mutex (main
// thread and control timer thread); the items arrive as a copy.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/ip_adr.h"
#include "net/udp_socket.h"

// The text with every placeholder filled for a packet that leaves by
// `local` over `transport` ("udp", "tcp", "tls"); `media_port` is the call
// port's RTP port as text, empty when there is none.
str insert_replacement(const str& text, const ip_adr& local, const str& media_port, const str& transport);
// The representation of an IPv4 address text from ip_replacement_list, or
// the text itself.
str ip_representation(const str& address);
// Forgets the list, so that the next placeholder reads it again as a new
// process does; for tests, which run many cases in one process.
void reset_ip_representations_for_test();
// The packet text of the items; `method` receives item 88.
str prepare_sip_tx(const str& items, const ip_adr& local, const str& media_port, const str& transport, str& method);

// Sends the items as one datagram on a SIP UDP socket to the destination
// and logs it ("Tx").  The local address is the socket's own, or for a
// socket bound to an any address the host's address towards the
// destination.  A failed send is not reported.  `domain` and `index` (the
// call port; 65536 for none) serve the packet log.
void send_sip_udp(int32_t domain, int32_t index, udp_socket& socket, const ip_adr& destination, const str& items,
                  const str& media_port);
