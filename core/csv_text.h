// Reading and writing CSV text: records, fields, the separator of an
// uploaded file, and a field quoted for a CSV line.
//
// A record ends at a LF outside double quotes; a CR next to that LF is
// trimmed, blanks are not.  A field is plain (up to the separator) or
// quoted (from a leading '"' to the next single '"', two quotes standing
// for one).  The separator is ';', ',' or TAB.  Pure functions: the readers
// cut what they return off the front of the text they are given, so a loop
// over a whole file is linear in its length.
#pragma once

#include "core/str.h"

// The next record of the text, taken off its front with its LF; the whole
// rest (the text emptied) when no LF outside quotes follows.  CR and LF
// are trimmed at both ends of the record.
str csv_next_record(str& text);
// The next field of the record, taken off its front with its separator.
// A quoted field loses its quotes (doubled ones give one) and whatever
// stands between its closing quote and the separator; without a closing
// quote it takes the rest of the record.  Fields are not trimmed.
str csv_next_field(str& record, char separator);
// TAB, ',' or ';': the separator of the first line (after a leading quoted
// field, the character that follows its closing quote); ';' when the
// first line shows none.
char csv_detect_separator(const str& text);
// The field ready for a CSV line: in double quotes with every '"' doubled
// when it holds the separator, '"', CR or LF; otherwise unchanged.
str csv_quote_field(const str& field, char separator);
