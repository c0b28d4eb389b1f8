// The "cdr" event for scripts: the call detail record of a finished call
// (or of an agent's log-in) as one object built from the disk tables at
// that moment: the "cdr" row, then the rows of "recs", "cdri", "cdrt" and
// "cdre" that carry its Call-ID, each in row id order.  A record without a
// Call-ID (an agent log-in) gets empty arrays: rows without a Call-ID
// belong to no call.  Columns that scripts do not get are left out.
//
// Control half, under ctrl_run_mutex, in the main context.
#pragma once

#include <cstdint>

#include "duktape.h"

// Pushes the record of the "cdr" row with the domain's name; a missing row
// reads as empty cells.
void js_cdr_record_json(duk_context* ctx, int32_t domain, int32_t row);
// system.emit("cdr", record); the domain names the record's "domain" and
// the log that an escaping engine error is also written to.
void js_emit_cdr(int32_t domain, int32_t row);
