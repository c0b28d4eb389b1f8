// When a number keyed into a calling-card menu is complete, by the card's
// number style ("autodial"), so that the menu dials without waiting for "#".
//
// Pure text functions; safe anywhere.
#pragma once

#include "core/str.h"

// '#' when the digits form a complete number of the style, 'T' when a
// number of that kind can only be ended by waiting, ' ' when more digits are
// needed.  Styles: "nanpa" (North America), "aus" (Australia), "row" (rest of
// the world: always waiting); any other style, also an empty one, gives ' '.
char number_complete_by_style(const str& digits, const str& style);
