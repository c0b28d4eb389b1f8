// From a request's source address to the few trunks that may own it, so
// that identification tests a handful of trunks per request instead of
// every one (a hosting system holds a thousand).
//
// Each trunk is filed under the exact texts of its addresses: the host of
// every trusted entry ("transport:host:port", brackets removed) and every
// inbound entry as written ("address", "address:port", "[v6]:port").  Two
// short lists hold the trunks that no exact text can find: those with an
// "address/bits" block among their inbound entries, and those that may be
// known by a domain name alone (no outbound proxy, no extra addresses, at
// least one name).  The candidates are a superset of the trunks whose
// address or domain-only tests can pass; identification still runs every
// test on each, so the index decides nothing by itself.
//
// Whoever changes the trunk set, a trunk's address sets, outbound proxy,
// extra addresses or domain names files the trunk again
// (`index_trunk_addresses`), or forgets it before it goes.
//
// Server half, under srv_run_mutex.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "net/ip_adr.h"

struct trunk;

// One entry of a trunk's trusted set, "transport:host:port" (port 0: any).
struct trusted_entry {
    transport_kind transport = transport_kind::other;
    str host;  // without brackets
    int32_t port = 0;
};
// False for an entry without a transport and a port.
bool parse_trusted_entry(const str& entry, trusted_entry& out);

// Files the trunk under its current addresses, replacing what it had.
void index_trunk_addresses(const trunk& t);
void forget_trunk_addresses(const str& id);
void clear_trunk_address_index();

// The ids of the trunks that may own a request from the source, each once
// and in the trunks' key order.  `bare`: the address as text ("::1" without
// brackets); `text`: the same with brackets for IPv6; `with_port`: `text`
// and ":port".
std::vector<str> trunk_address_candidates(const str& bare, const str& text, const str& with_port);
