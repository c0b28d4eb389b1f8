// Two choices made when a call is set up: the dial plan that governs the
// numbers an account dials (its agent group's, a hotel room's by check-in
// and access level, its own, or the domain's default), and the language of
// a call's prompts by the caller's country-code prefix.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// The dial plan id for the account's calls; 0 when none is set anywhere.
int32_t select_dial_plan(int32_t account);

// For a global number ("+..."), the language of the first entry of the
// domain's "lang_patterns" ("prefix:language", blank-separated) whose
// prefix begins the number, in lower case; otherwise the domain's
// "lang_audio".
str call_language(int32_t domain, const str& number);
