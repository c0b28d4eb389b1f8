// The call leg that a CSTA connection identifier names: the first leg of
// the session's domain whose Call-ID ("cid") is the call id, when the
// device is an extension of the domain (any leg of the call counts), or an
// IVR node that serves the leg's call.  0 for anything else: another
// domain's legs are never found, which fences in every call request.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

int32_t csta_find_call_leg(int32_t domain, const str& call_id, const str& device);
