// A domain's own log settings from its "log_level" text: words of a key,
// "=" and a value, separated by blanks.  Category keys ("general", "sip",
// "media", "app", "email", "webserver", "register", "snmp", "trunk", "soap",
// "tftp", "webclient", "pstn", "tls", "ldap", "config") set the domain's
// level of that category (a number, "true" for 5, anything else 0);
// "length" the number of messages its in-memory log keeps (0 to 500);
// "duration" a time limit in seconds, or "never".  The SIP packet filter
// keys ("regs", "subnot", "dialog", "other", "watchlist") are read by the
// packet logs of both halves, which get the whole text.
//
// Runs at start for every domain and after an administrator changed the
// text.  Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Applies the text to the domain's log.  With `stopped` (start-up) a
// duration leaves the domain's log stopped; without it (an administrator's
// change) the log runs for that many seconds from now.
void apply_log_levels(int32_t domain, const str& text, bool stopped);
