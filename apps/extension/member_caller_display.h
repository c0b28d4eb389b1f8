// The From that a group shows to the member it rings: the caller, the group
// the call is for, or both, by a display mode chosen per group (hunt groups,
// auto attendants and extensions with their "from_header").  The display
// text is always set on a `name_addr`, which quotes it when printed, so a
// group text or a caller's name never becomes raw header text.
//
// Modes that rewrite the caller's identity (all but "original", "id" and
// empty) clear the call object's "clip"; the caller restores it once the
// member's legs exist.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "sip/name_addr.h"

// The variables of a display template, by their one-letter names.
struct display_variables {
    str f, t, F, T;  // user parts of from, to, ofrom, oto (named)
    str g;           // the group text
    str c;           // the client matter code
    str r;           // the name of the primary leg's trunk
};

// "$x" replaced by variable x, "$$" by "$", any other "$x" and a final "$"
// dropped; then every "()" removed and the ends trimmed of blanks.
str expand_display_template(const str& text, const display_variables& variables);

// The From for the member (0: no member's address book) of the call.
name_addr member_caller_display(int32_t domain, int32_t call, int32_t member, const str& group_text, const str& mode);
