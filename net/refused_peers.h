// The addresses that a host named below the super administrator may not
// reach: the server's own services and the cloud's metadata service sit
// there, where an administrator of a lower tier must not make the server
// call.  Private LAN addresses stay allowed: a PBX's collectors live there.
//
// Pure but for `host_interface_addresses` (net/host_address.h), any thread.
#pragma once

#include "core/str.h"

// True for an address (4 or 16 bytes; an IPv4 address mapped into IPv6
// counts as the IPv4 one) that is loopback (127.0.0.0/8, ::1), link-local
// (169.254.0.0/16, fe80::/10), unspecified (0.0.0.0/8, ::) or one of this
// host's own interface addresses; also for bytes that are no address.
bool is_refused_peer(const str& address);
// `is_refused_peer` for a host text that is an address (dotted quad, IPv6
// with or without brackets; text with a colon or a bracket that is no
// address is refused too); false for a name, which is judged once it is
// resolved.
bool is_refused_peer_text(const str& host);
