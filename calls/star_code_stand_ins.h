// Stand-in for the star codes of a domain, until they are built: the tests
// that tell a star code or an emergency number from a number to dial, and
// a `handle_star_code` that hands every code to the star-code application.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// True when `code` is not empty and `text` begins with it.
bool starts_with_code(const str& text, const str& code);
// Whether the number is a star code (a "*" first, or a feature code of the
// domain that may lack it) or an emergency number; for an emergency number
// `emergency_index` gets its position (it is left alone otherwise).
bool is_star_or_emergency_number(int32_t domain, const str& number, int32_t& emergency_index);
// Stand-in: the dialling call object becomes a star-code application call
// of the user; false (dial the code as a number) when that application
// cannot start.
bool handle_star_code(int32_t call, int32_t leg, int32_t user, int32_t domain, const str& code);
