// Texts that name a caller and a moment for people (e-mails, reports).
//
// Stand-in for the caller texts, dates and durations of the accounts.
// Numbers are shown as the address holds them (no national display form)
// and dates in one style for every domain: "%s.%s.%s %s" (day, month,
// year, 24-hour clock).
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// The display name with the user part in brackets ("%s (%s)"), the display
// name alone when both are equal, the user part alone without a display
// name, "Unknown" for an anonymous caller; the host follows "@" for an
// address of another domain.
str describe_caller(const str& address, int32_t domain);
// The moment (seconds since 1970, optional point and milliseconds) in the
// time zone: "day.month.year hh:mm" (with seconds ":ss").  Empty for a
// moment outside the zone tables.
str format_call_time(const str& time, const str& zone, bool with_seconds);
