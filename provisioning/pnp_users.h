// The extensions bound to a device (its "macs" row), for a request that
// proved itself or while one of their pairing windows is open.  Each
// unauthenticated fetch in an open window moves every open window of the
// device to pnp_after minutes from now and lets the device's address
// through the IP access list (HTTP, UDP, TCP) for that long.  A request
// with a User-Agent lets the model script update the row's vendor, model
// and version.
//
// Control half, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

// Ordered by account name; `address` is the raw address bytes.  Empty for an
// empty MAC, a MAC without a row, or an unproven request without an open
// window.
std::vector<int32_t> pnp_users_for_mac(int32_t domain, const str& mac, const str& address, bool authenticated,
                                       const str& user_agent);
// Nothing when the access list already names the address for HTTP.
void pnp_whitelist_peer(const str& address, const str& comment);
