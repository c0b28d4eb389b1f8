// Do-not-disturb of extensions: the columns "dnd", "dnd_reason" and
// "dnd_expiry" of the extension's row, the notices a change sends (lamp
// key, CSTA, action URLs, extension status) and one expiry timer per
// extension in DND for a time ("eod": until the next local midnight of
// the extension's time zone; a number: that many seconds; "eot": until
// further notice).  A timer lives only in memory; the start re-arms it
// from "dnd_expiry" (`restore_dnd_timer`), or clears a DND whose time has
// passed.
//
// Hazards: control half only, under `ctrl_run_mutex`; the expiry timers
// run on the control timer queue.
#pragma once

#include <cstdint>

#include "core/str.h"

// value "true" turns DND on; an empty duration takes the extension's
// "dnd_duration", else the domain's, else "eot".
void set_extension_dnd(int32_t account, const str& value, const str& reason, const str& duration);
void set_extension_dnd_default(int32_t account, const str& value);
// The expiry timer's work: DND off.
void dnd_expired(int32_t account);
// At start, for every extension: re-arms its timer or clears a past expiry.
void restore_dnd_timer(int32_t account);
// The extension is in DND for this caller (0: for everyone); a caller with
// the "disturb" permission on it, or a classroom extension of a classroom
// domain, passes.
bool extension_in_dnd(int32_t account, int32_t caller);
// The account is an extension with at least one leg.
bool extension_in_call(int32_t account);
// {"dnd_timeouts":N} for the memory report.
str dnd_statistics_json();
