// Times of day typed on a phone's keypad: "930" or "0715", completed by
// their own length or by the end key, as the wake-up star code and the
// service-flag menu take them.
#pragma once

#include "core/str.h"

// Whether the typed digits are a complete time: three or four digits with
// the tens of minutes 0 to 5; four digits need an hour 00 to 23; three
// digits are complete when `terminated` (the end key ended the entry) or
// when their first digit is 3 to 9, so that no fourth digit can follow.
bool wakeup_time_complete(const str& text, bool terminated);
// The typed time with its colon: three digits as "9:30", four as "07:15";
// an empty text stays empty.
str format_typed_time(const str& text);
