// The desk phones bound to an account by their hardware (MAC) address:
// table "macs", one row per phone, whose "user" lists the ids of the
// accounts whose lines the phone carries.
//
// Addresses are taken as 12 hexadecimal digits in upper case: colons are
// removed and anything else of another length is ignored.  A phone that an
// extension of another domain holds is never taken over.  A phone row lives
// while an account is bound to it; with its last account it goes, with its
// registration at the vendors' redirection services and its plug-and-play
// lease.  A new row gets a random password ("pass") from the kernel's
// random source.
//
// Hazards: control half only, under `ctrl_run_mutex`; the redirection and
// resynchronisation requests complete later.
#pragma once

#include <cstdint>
#include <set>

#include "core/str.h"

// Makes the account's phones those of the address texts; true when an
// address was bound or unbound.  The account's phones are asked to fetch
// their configuration in any case.
bool set_user_mac_addresses(int32_t account, int32_t domain, const std::set<str>& addresses);
// Removes every id whose account is no extension from a phone's list.
void keep_extension_ids(std::set<str>& ids);
// The stored form of an address text: upper case without colons; empty when
// that is not 12 characters long.
str normalize_mac_address(const str& text);
