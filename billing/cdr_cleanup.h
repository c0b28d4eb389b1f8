// Trimming of call CDRs and recordings, a little at every call's end: the
// call CDRs ("cdr" with their "cdre", "cdrt" and "cdri" rows and packet
// capture) beyond "max_cdr_num" or older than the keep period, the
// recordings ("recs" with their files) beyond "max_rec_num" or older than
// theirs, then leg and state rows whose call CDR is gone (those of a call
// still in progress wait for its CDR at its end).  Each step takes
// at most 100 rows (the keep periods 100 per domain), oldest (lowest id)
// first, so that one tear-down stays short after a limit was lowered; a
// larger backlog goes over the next call ends.
//
// Keep periods: the domain's "cdr_keep" / "rec_keep", else the system's,
// else "4w"; a number with an optional unit s, m, h, d or w in either
// letter case ("4W" is four weeks), other text its leading digits in
// seconds; "0" removes what started at least a second ago.  Rows of a
// domain that no longer exists only go by the count limits.
//
// Files are deleted by the server half, later; a file already gone is no
// error.  Removing a call CDR leaves its recordings.
//
// Hazards: control half only, under `ctrl_run_mutex`, inside the call
// tear-down.
#pragma once

#include <cstdint>

#include "core/str.h"

void cleanup_cdrs(uint64_t now_ms);
// True when the row existed and was deleted.
bool delete_call_cdr(int32_t row);
// A keep period in seconds; `text` empty gives -1 (not set).
int64_t keep_period_seconds(const str& text);
