// The caller-ID list of an account or a domain ("ani" of its "users" or
// "domains" row): entries separated by blanks, each a number or a
// "label:number" pair.  The star code that chooses the outgoing caller ID
// and the REST caller-ID resources read and reorder these lists.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// The number of an entry: the entry itself, the second field of a
// "label:number" pair, empty for an entry with more than one ':'.
str ani_list_entry_number(const str& entry);
// True when an entry's number, in the domain's global form, equals
// `number`; an empty entry, or one with more than one ':', never does.
bool ani_list_contains(int32_t domain, const str& list, const str& number);
// The first entry of the list that is a plain number (not empty, no
// "label:number" pair), in the domain's global form; empty when none is.
str primary_ani_number(int32_t domain, const str& list);
// Rewrites the account's "users" "ani" with `number` first, then the old
// non-empty entries in their order, without those whose number has the
// global form of `number` (so a number entered in dialling form replaces
// its labelled copies too) and without repeats.
void ani_list_put_first(int32_t domain, int32_t account, const str& number);
