// The extension's call list: one "cdre" row per leg of an extension, with
// the call type letter ("d" placed, "r" received, "m" missed), the idle
// time before an answered leg, duplicates of one call to several phones of
// the extension hidden ("dl" "true": the answered legs stay shown, else the
// first missed one, else the first one), and the account's "max_cdrs"
// limit, oldest rows first.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "billing/leg_cdr.h"
#include "core/json.h"

// Writes the row of `record.extension`, stamps its "lastcall" and sets
// `record.idle`.
void write_extension_cdr(leg_cdr& record, const json_value& snapshot, int32_t call);
