// The time natives of "system": the clock, a time broken down in a zone,
// and the time zones of the system, a domain or an account.
#pragma once

#include "duktape.h"

// time(): seconds since 1970.
duk_ret_t js_time(duk_context* ctx);
// date(zone, time): {"year", "month", "day", "hours", "minutes", "seconds",
// "wday", "week", "milliseconds"} in the zone.  The time (unsigned 32-bit)
// up to `js_date_offset_limit` counts back from now in seconds; above it, it
// is seconds since 1970; without it the time is now.
duk_ret_t js_date(duk_context* ctx);
// timeZone(): the system's zone; timeZone(domain): the domain's;
// timeZone(domain, account): the account's.
duk_ret_t js_time_zone(duk_context* ctx);

constexpr uint32_t js_date_offset_limit = 345599999;
