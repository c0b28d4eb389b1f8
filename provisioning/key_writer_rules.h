// What the key writers share: the resolved keys of a device with their
// labels, the domain's star codes, the target account of a key, the
// multicast paging group of a "page" key, the line of a key and the
// cleaning of values for line-oriented files.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "provisioning/function_keys.h"

// The device's resolved keys and the domain of the account.
struct writer_keys {
    int32_t domain = 0;
    button_list keys;
};
writer_keys writer_key_list(int32_t account, const str& mac);

// A star code of the domain ("code_pickup", ...), as stored.
str domain_code(int32_t domain, const char* column);
// The types of keys that watch another account ("park" and "page" not
// among them).
bool watches_other_account(const str& type);
// True for a "page" key whose parameter names a paging group of the domain
// that pages peer to peer; `address` is then the group's multicast address.
bool multicast_page(int32_t domain, const button& key, str& address);
// What a Panasonic or Polycom key of another type than "none", "speed"
// and "private" dials: the intercom or voice-mail code followed by the
// target account's name, the pickup code, the agent toggle code followed by
// the parameter, the call-transfer code (with `cell_code`) or the target
// account's name ("" without a target).
str dialled_target(int32_t domain, const button& key, bool cell_code);
// The key's identity as a decimal number, at least `floor`.
int32_t key_line(const button& key, int32_t floor);
// The text with every CR and LF turned into a blank.
str single_line(const str& text);
// True when the part of a key's number can be part of a setting or element
// name (letters, digits, ".", "_" and "-" only); otherwise logs that the key
// is left out.
bool usable_name(int32_t domain, const str& name);
