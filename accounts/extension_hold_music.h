// The music on hold an account chose for the parties it holds (an
// extension, or a hunt group for its callers): its "moh" row of "mohs",
// when that row exists and serves the account's domain (a row without a
// domain serves every domain).
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Fills source, seek, the volume (kept when the row gives none) and the
// row; false (nothing filled) when the account is no extension or its
// choice does not apply.
bool extension_hold_music(int32_t account, int32_t domain, str& source, str& seek, int32_t& volume, int32_t& moh);
// The same for a "mohs" row chosen by any account's "moh" column.
bool chosen_hold_music(int32_t chosen, int32_t domain, str& source, str& seek, int32_t& volume, int32_t& moh);
