// Call routing's events for calls of type "extcall", each handed to an
// `extcall_cobj` built on the call object for that one event.
//
// Hazards: control half only, under `ctrl_run_mutex`; installed once at
// start-up, before the threads run.
#pragma once

#include <cstdint>

#include "core/str.h"

void install_extcall_events();

// The "callingcards" row of an account of that type; 0 for others.
int32_t calling_card(int32_t account);

// The "cmc" of the address-book entry for the number; empty when none.
str address_book_cmc(int32_t domain, int32_t account, const str& number);
