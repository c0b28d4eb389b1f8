// Disabling and enabling an account ("users" column "disabled").
//
// A disabled account counts as absent for every lookup by name; disabling
// an extension also drops its bindings and the subscriptions of and to it
// at once, so none of its phones rings any more.  Enabling brings back no
// binding: the phones come back when they register again.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

// Both log and store "disabled" ("true", "false") for an existing account;
// id 0 and ids without a "users" row do nothing.
void disable_user(int32_t account);
void enable_user(int32_t account);
