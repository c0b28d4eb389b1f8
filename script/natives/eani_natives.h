// The location provider's script eani.js: locations added, deleted,
// assigned and revoked, and the emergency numbers of domains and
// extensions.  Nothing is called while no "location_provider" is set (for
// the numbers) or before the engine started (for the locations).
#pragma once

#include <cstdint>

#include "core/str.h"

// system.location({operation, domain, id, ...}) for "add", "delete",
// "assign" and "revoke".
void js_location_change(int32_t domain, const str& operation, int32_t id);
// system.eani(domain name, account name or "", number in global form): the
// last blank-separated field of `text`.  A caller-ID list change
// (`emergency` false) is left out where an emergency number is set.
void js_eani_change(int32_t domain, int32_t account, const str& text, bool emergency);
// `js_eani_change` for every domain and enabled extension, after raising
// "max_web_requests" to their number.
void js_sync_eani();
