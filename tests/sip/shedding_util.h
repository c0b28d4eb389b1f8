// Helpers shared by the load shedding tests.
#pragma once

#include <cstdint>

#include "sip/load_shedding.h"

// The wait at which the share `part` / `whole` of new requests is shed.
inline int32_t wait_for_share(int32_t part, int32_t whole) {
    return shed_wait_ms + (shed_hard_wait_ms - shed_wait_ms) * part / whole;
}
