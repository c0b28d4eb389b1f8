// Case mapping of UTF-8 text.
#pragma once

#include "core/str.h"

// Lower- and upper-case forms.  For now ASCII letters only; the full table of
// the text utilities replaces this.
str utf8_to_lower(const str& text);
str utf8_to_upper(const str& text);
