// Four JSON arrays of what an account or a domain holds, printed as pieces
// that the caller joins without separator ("[", the elements, "]"):
// an extension's voicemail messages, the trunks a domain may use, the
// extensions of a domain with their main settings, and the registered
// phones of a domain.  Rows are visited in ascending id order.
//
// Hazards: control half only, under `ctrl_run_mutex`; reads rows only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

// {"id","type","from","to","start","duration","new","attribute"} per
// message, elements after the first prefixed with ",\n"; an empty array
// for an account that is no extension.
void extension_messages_json(int32_t account, std::vector<str>& out);
// {"id","name"} of the domain's trunks and the global ones, without the
// disabled ones.
void domain_trunks_json(int32_t domain, std::vector<str>& out);
// The domain's extensions (disabled ones too) with their kind-row and
// "users" settings and their alias names.
void domain_extensions_json(int32_t domain, std::vector<str>& out);
// The domain's bindings: account, User-Agent, seconds left and registered,
// and the addresses.
void domain_registrations_json(int32_t domain, std::vector<str>& out);
