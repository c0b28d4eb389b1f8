// Percent-encoding of text for URLs.
#pragma once

#include "core/str.h"

// a-z, A-Z, 0-9, '_', '.' and '-' stay; every other byte becomes '%' and two
// lower-case hexadecimal digits.
str url_encode(const str& text);
