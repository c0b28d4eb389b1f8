// The server half's table of domains: name to domain id, and per domain id
// the addresses of those of its names that are IP address literals.  The
// control half replaces the whole table with command 46 (post_domains); the
// SIP receive path reads it.  Server half, under srv_run_mutex.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "core/str.h"

// Domain name (as posted, compared byte-wise) to domain id.
std::map<str, int32_t>& srv_domain_ids();
// Domain id to the 4- or 16-byte addresses of its IP-literal names (the
// all-zero addresses never).
std::map<int32_t, std::set<str>>& srv_domain_addresses();

// Command 46: empties the table, then every item 43 (id in item 64, names
// in items 6) adds its names and addresses; a domain with id 0 is dropped
// and a name listed under two domains belongs to the later one.
void soap_replicate_domains(const str& payload);
