// The installation's identity in the CDR documents: a random text made at
// its first use and kept in the system setting "installation_id", so that
// the documents of one installation carry the same "system" digest across
// restarts and upgrades.  Documents never carry the text itself, only its
// MD5 digest.
//
// Hazards: control half only, under `ctrl_run_mutex` (the first use writes
// the settings file).
#pragma once

#include "core/str.h"

// 32 lower-case hexadecimal digits of the digest of the identity.
str installation_digest();
