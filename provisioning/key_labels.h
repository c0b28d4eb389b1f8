// What a function key shows on the phone, and the count of line keys that
// the template tag "lines" prints.  A key's own label wins; an empty one is
// derived from its type: the watched account in the domain's busy-lamp
// format, the own line in the line format, a speed dial in the domain's
// display form, feature keys from the web interface's dictionary in the
// account's language.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "provisioning/function_keys.h"

// The key's label, or the one derived from its type ("" when none).
str button_label(int32_t account, int32_t domain, const button& key);
// The label of a key watching the account of that name; the name itself
// when the domain has no such account.
str blf_label(int32_t domain, const str& name);
// The label of a line key of the account; the fallback when the account
// does not exist.
str private_line_label(int32_t domain, int32_t account, const str& fallback);
// Sets the counter to the number of "private" keys of the device's resolved
// list.
void count_private_lines(int32_t account, const str& mac, int32_t& counter);
