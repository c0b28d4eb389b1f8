// The times of call detail records as text: the 14-digit local time that
// CDR lines and documents print, the local date of an extension CDR
// (kept in its indexed "sd" column), and the one reading of the clock that
// all date parts of one CDR file name come from.
//
// Hazards: none beyond the time-zone table's own lock (get_localtime3).
#pragma once

#include <cstdint>

#include "core/str.h"

// The whole seconds of a "seconds.milliseconds" text (0 without digits).
uint32_t cdr_whole_seconds(const str& time);
// "YYYY-MM-DD hh:mm:ss" of the Unix seconds in the zone; empty for 0.
str cdr_date_time(uint32_t seconds, const str& zone);
// Whole hours (no leading zeros), minutes and seconds of the hour: "1:02:05".
str cdr_hhmmss(int64_t seconds);
// "YYYYMMDDhhmmss" of the Unix seconds in the zone (a zone that is not in
// the table, the empty name included, is GMT).
str cdr_compact_time(uint32_t seconds, const str& zone);
// "YYYYMMDD" of a "seconds.milliseconds" text in the extension's zone (its
// own, else its domain's, else the system's); a text without digits is 0.
str cdr_start_date(int32_t account, const str& time);
// Fills an empty cache with the long local time text of the current second
// in the zone ("YYYY MM DD hh:mm:ss d"); a filled one stays as it is.
void cdr_cached_local_time(str& cache, const str& zone);
