// The packet-capture switch of an account, trunk or call.
//
// A stored switch is empty (off), "true" (on), or two words: an expiry (a
// wall-clock time in seconds with three decimals) and the number of seconds
// that was asked for (on until the expiry).
//
// Hazards: `check_pcap_setting` writes the trunk row; control half only.
#pragma once

#include <cstdint>

#include "core/str.h"

// True for "true", and for a timed value whose expiry is not zero and lies in
// the future (wall clock, milliseconds).
bool pcap_setting_active(const str& value);

// What to store when a capture switch is written: a whole number n becomes
// "<now + n s> <n>"; any other text is stored unchanged.
str pcap_setting_value(const str& text);

// Whether capture is on for the trunk; a switch that is not active (such as
// an expired timed one) is cleared on the way.
bool check_pcap_setting(int32_t trunk);
