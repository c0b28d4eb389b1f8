// The last sign of life of an extension: its "extensions" row keeps the
// time in "lastcall" ("seconds.milliseconds"), stamped by every ended leg,
// registration, decided call, web or app login and provisioning fetch.
// A busy extension costs at most one row write an hour: a stamp less than
// an hour after the last one changes only the row in memory, which is
// written with the row's next write.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

// Stamps the account's "lastcall" with the wall clock; nothing for an
// account that is no extension.
void set_extension_lastcall(int32_t account);
