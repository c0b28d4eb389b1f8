// The SNMP agent: answers SNMP version 1 GetRequest and GetNextRequest
// messages from trusted sources with the objects of snmp_objects.h.
//
// Policy, read anew for every datagram: the source must lie in setting
// `snmp_trusted_ip` (addresses, "address/prefix" networks or "localhost";
// empty, the default, trusts nobody), and the community must equal
// `ip_snmp_community` (compared in constant time and never logged).
// SetRequest, traps and versions 2c and 3 are not served.  Every refusal
// is one log line of category SNMP and no answer; an object that is not
// served, and the end of a walk, give a noSuchName answer.
//
// Outside input: every length and sub-identifier is checked against the
// end of the datagram before it is read.  The PDU and its parts take
// one-byte lengths; a long-form length in it, a binding shorter than its
// two bytes or running past the list, and a malformed sub-identifier make
// the datagram "Not a SNMP PDU" (logged, not answered).
//
// Keeps no state between datagrams.  Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"
#include "net/ip_adr.h"
#include "net/udp_socket.h"

// Handles one datagram of an SNMP socket: the answer, if any, goes back
// through the socket to the source.
void snmp_process_packet(udp_socket& socket, const str& packet, const ip_adr& source);

// The answer to the datagram as if it came from a trusted source (empty
// for none): what snmp_process_packet sends, for the fuzz target.
str snmp_answer(const str& packet);
