// The records of a rate table's CSV text, as an administrator uploads it:
// records end at a line feed outside double quotes, fields at a comma.  A
// field that begins with '"' runs to the closing quote ("" inside stands
// for one quote) and whatever follows that quote up to the next comma is
// dropped; carriage returns and line feeds never reach a field.  A record
// whose first character is '#' is a comment.
//
// Outside input: the text is read once, front to back, and the fields of a
// record beyond `rate_record_fields` are dropped, so the work and memory
// are linear in the text.  Callers bound the text's size.
#pragma once

#include <array>
#include <functional>

#include "core/str.h"

constexpr int rate_record_fields = 6;

// The first six fields of a record; missing trailing fields are empty.
using rate_record = std::array<str, rate_record_fields>;

// Calls `take` for every record of the text that is not a comment, in
// order; returns their number.
int read_rate_records(const str& text, const std::function<void(const rate_record&)>& take);
