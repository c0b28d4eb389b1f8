// Percent-encoding of text for URLs.
#pragma once

#include "core/str.h"

// a-z, A-Z, 0-9, '_', '.' and '-' stay; every other byte becomes '%' and two
// lower-case hexadecimal digits.
str url_encode(const str& text);

// Gives the formatter its %r conversion.  Called once at start-up.
void install_url_encoder();
