// The call leg that a CSTA connection identifier names, and whether a
// session may act on it.
//
// `csta_find_call_leg`: the first leg of the session's domain whose Call-ID
// ("cid") is the call id, when the device is an extension of the domain
// (any leg of the call counts), or an IVR node that serves the leg's call.
// 0 for anything else: another domain's legs are never found, which fences
// in every call request.
//
// `csta_may_act_on_call` (safe form): a session of an account acts only on
// a call whose named device it may act on (csta_rights.h), and only on a
// leg that belongs to such an account too: the leg's extension, or for a
// leg of no extension (a trunk, an IVR node) the account its call serves or
// an extension of the call.  Naming one's own device beside another's
// Call-ID reaches nothing.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

int32_t csta_find_call_leg(int32_t domain, const str& call_id, const str& device);
bool csta_may_act_on_call(int32_t user, int32_t domain, const str& device, int32_t leg);
