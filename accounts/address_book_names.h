// The name shown for an address-book entry, and the first usable caller
// number of a caller-number list.
//
// A caller-number list is entries separated by blanks, each
//   NUMBER         always usable
//   +PREFIX:NUMBER usable when the destination's number, in global form,
//                  begins with +PREFIX
//   TRUNK:NUMBER   usable on the trunk of that name (any case)
// Entries of three or more ':'-separated fields are skipped.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// "first name": first and last name joined by a blank when both are set,
// else the one that is set, else the company (possibly empty).
str address_book_display_name(int32_t entry);

// The first usable entry's number, normalised for the domain, that is not
// empty; empty when none.  The destination is the called number in global
// form (may be empty); trunk 0 has the empty name.
str select_ani_from_list(int32_t domain, int32_t trunk, const str& list, const str& destination);
