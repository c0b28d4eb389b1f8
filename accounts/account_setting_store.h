// The one writer of an account's named settings, with the checks and side
// effects that a changed setting of an extension requires.
//
// The column is looked up in the account's kind table first, then in
// "users"; for an extension the "users" columns win (so "dial_plan" goes to
// the account row).  A row that does not exist is never created.  For an
// extension the writer refuses a SIP or web password found in its history,
// keeps the "cells" rows of its cell-phone numbers in step, normalises
// wake-up times and capture periods, handles the agent-login pseudo-setting,
// and after a real change tells the neighbours that show or use the value
// (credentials of live registrations, phone resync, message waiting, key
// lamps, CSTA monitors, presence watchers, the e-mail map, the scripts).
// Code that writes these columns with `db_table::set` gets none of this.
//
// Every failure is silent by design: a caller that writes a setting of an
// account that has gone loses nothing it could act on.  New passwords are
// never logged.
//
// Hazards: control half only, under `ctrl_run_mutex`; the notices to phones
// and the server half leave after the row is written.
#pragma once

#include <cstdint>

#include "core/str.h"

// Stores one setting of the account and runs its side effects.
void set_account_settings(int32_t account, const str& column, const str& value);
// The account's app password ("app_pass"); an account without one gets a
// random one (16 letters and digits) stored first.
str account_app_password(int32_t account);
// The stored form of a capture period: for a whole number of seconds N, the
// wall-clock end of the capture (seconds with three decimals), a blank and
// N; any other text unchanged.
str pcap_expiry_value(const str& value);
// The stored form of a wake-up time ("730" and "7:30" give 7:30, "7:5"
// 7:05); the empty text stays empty.
str normalize_wakeup_time(const str& value);
