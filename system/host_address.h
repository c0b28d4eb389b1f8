// Address texts: "host:port" splitting and address parsing.
//
// Stand-in: the functions the syslog client and the time-zone values need.
// The host address services of the system replace it.
#pragma once

#include "core/str.h"

// The host of "host:port": inside the brackets of "[v6]:port", else the
// text before the first colon.
str split_host(const str& text);
// The port after the first colon outside brackets; empty when none.
str split_port(const str& text);
// Address bytes, never failing: "[...]" is parsed without its brackets; a
// text with a ':' before its first '.' is IPv6 (16 bytes, "::" filled with
// zero bytes); anything else gives 4 bytes, the low 8 bits of each of the
// first four '.' fields read as numbers ("localhost" gives 0.0.0.0).
str parse_ip_address(const str& text);
// The local address (4 or 16 bytes) that the host uses towards the
// destination address (4 or 16 bytes), as the routing table chooses it for a
// UDP socket connected there (which sends nothing); empty when there is no
// route or the destination is no address.
str get_ip_adr(const str& destination);
