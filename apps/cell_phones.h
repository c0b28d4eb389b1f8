// The cell phones of extensions (rows of "cells"): whether they ring for a
// caller and at this time, whose cell phone a caller number is, and the
// calls that come from such a number into an auto attendant (attendant_cobj:
// `handle_cell_phone_caller`, `call_cell_number`, `ring_cell_phones`).
//
// Working hours come from "cell_night" of the extension, else of its
// domain: "specify" (the "hours_" columns of the same row, in the
// extension's time zone), a service-flag account id (rings while the flag
// is set), "-" and an id (rings while it is not), anything else: always.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// The extension's cell phone rings for this caller number ("disable_cell",
// then the "cell_always" and "cell_never" patterns).
bool cell_phone_rings_for_caller(int32_t account, const str& caller);
// The extension rings now (its working hours); logs why at APP level 7.
bool cell_phone_rings_now(int32_t account);
// The account of the domain whose cell number this is, or 0; with the
// domain's "seven_digits" also by the number's last seven characters.
int32_t find_cell_phone_owner(int32_t domain, const str& number);
