// The JSON document with which the domain administration lists the
// accounts of a domain, all of them or those of one kind:
//
//   {"action":"domain-list","accounts":[{...},\r\n{...}],"change":"true"}
//
// Each account object starts with id, account, alias, ani, type, disabled,
// visible and name.  Listed as "extensions", an extension adds the state
// an administrator watches (plug-and-play window, registrations,
// do-not-disturb, forwarding, last call, message waiting) and flags the
// weak password, web password or PIN with a false "secure_*" member;
// listed as "srvflags", a service flag adds its "state".  "change" is the
// text of setting `ac_dom_admin`.
//
// Hazards: control half only, under `ctrl_run_mutex`; reads rows only.
#pragma once

#include <cstdint>

#include "core/str.h"

// An empty kind word lists every kind (with the head members only).
str domain_account_list(int32_t domain, const str& kind);
