// Form-encoded text (application/x-www-form-urlencoded and the template
// arguments written the same way).
#pragma once

#include "core/str.h"

// "+" becomes a blank (unless `keep_plus`), "&" a line break, "=" a colon,
// and "%XX" the byte with that hexadecimal value; a "%" without two
// hexadecimal digits stays as it is.
str url_decode_form(const str& text, bool keep_plus);
