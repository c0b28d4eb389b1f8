// The settings of one trunk as a plain text of "Key: value" lines, for
// export and import.
//
// The writer ends lines with CR LF and puts values in as stored: a value
// with line breaks (other headers) spreads over several lines, which the
// reader then takes one by one.  The password is never written: its line
// always holds eight asterisks, and the reader keeps the stored password
// for that value.  The reader compares keys without regard to case and
// ignores unknown keys and comments ("#"); "Name" and "BehindNat" of the
// writer are not read back (the reader takes "tname" and "behind_nat").
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_session;

// The text; empty when the trunk has no row.
str trunk_settings_text(int32_t trunk);
// Writes every recognised line into the trunk's row, saves it once with
// notification, then makes its CO lines match the text's "Colines" list
// (empty without one), creating accounts with the session's rights.  An
// unknown trunk is left alone, and so is the trunk when a line's value has
// the wrong form for its column (accounts/value_checks.h; logged).
void import_trunk_settings(int32_t trunk, const str& text, http_session* session);
