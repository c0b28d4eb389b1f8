// The device context of a provisioning file and the one lookup of its
// values.  A device is described by three values that travel together: its
// domain (0: the system), the account the file is made for (0: none) and
// the request's parameters (lower-case name -> value: "ip" as address
// bytes, "mac", "rps", "host", "http_scheme", "http_host", and whatever
// header fields and query parameters the entry point adds).
//
// `get_device_parameter` is what template tags, conditions and URLs read:
// a quoted literal, the request's parameters, the plug-and-play
// parameters, a few built-in names, a short list of system settings (no
// other setting can be read from a template), background-image versions,
// and the columns of the extension, the account and the domain.  It never
// fails: whatever is missing reads as empty.  Control half, under
// `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <map>

#include "core/id_set.h"
#include "core/str.h"

using device_parameters = std::map<str, str>;

str get_device_parameter(int32_t domain, int32_t account, device_parameters& parameters, const str& name);
// True for the names whose value is a secret (passwords, PINs, the device
// password): a template inserts them as secrets, masked in every copy.
bool is_secret_device_parameter(const str& name);
// The "pnp_parms" row of the parameter for the account, else the domain,
// else the system; 0 for none.
int32_t find_pnp_parameter_row(int32_t domain, int32_t account, const str& name);
// The extensions a blank-separated list of account names stands for,
// following paging, hunt and agent groups `depth` levels deep.
id_set expand_account_list(int32_t domain, const str& names, int32_t depth);
// True while one extension bound to the "macs" row has an open
// plug-and-play window (its pnp_open time not yet passed).
bool pairing_open(int32_t macs_row);
// True when the account (not 0) is a member of the n-th (from 0) multicast
// paging group of the domain.
bool multicast_paging_member(int32_t domain, int32_t account, int32_t n);
// A value of the n-th (from 0) multicast paging group of the account's
// domain when the account is a member: 0 the address, 1 the port, 2 both,
// 3 the packet size, 4 the display name, 5 the group's name; otherwise
// `fallback`.
str multicast_paging_value(int32_t account, int32_t n, int32_t selector, const str& fallback);
