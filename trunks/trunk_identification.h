// Which of the server half's trunks a received request belongs to.
//
// A request is the trunk's when it came over the trunk's own outbound
// connection, when its Request-URI carries the trunk's "line" token, or when
// its source is one of the trunk's addresses; among several trunks at one
// address the request's user, From, Request-URI host, number and domain
// rank them.  A trunk matched by domain name alone is taken only when it
// names no outbound proxy and no extra addresses, and only when the caller
// allows it.
//
// The scan visits only the trunks that the address index names for the
// request's source (trunk_address_index.h), in key order, so that the
// ranking is the one a walk over every trunk would give; it formats a
// number and looks at the names only for trunks whose address matched.
//
// Server half, under srv_run_mutex (the line and scan paths check it).
#pragma once

#include <set>

#include "core/str.h"

class sip_message;

// The id of the trunk the request belongs to, or the empty text.  With
// `no_domain_only` a match by domain name alone does not count.
str find_trunk(const sip_message& message, bool no_domain_only);

// True when `address` (4 or 16 bytes) lies in one of the set's
// "address/bits" entries of its own family; entries of another form never
// match.
bool address_in_prefix_list(const std::set<str>& prefixes, const str& address);

// The SIP folder's slots that ask for a request's trunk.
void install_trunk_identification();
