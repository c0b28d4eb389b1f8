// The tiers of callers, from the super administrator down to anyone, and
// the tier a stored file records of who stored it.
//
// The record every room of web/ and the REST folder writes a tier in; who
// the caller of a request is, and what each route serves, is read in
// web/http/access_tiers.h.
//
// Pure, any thread.
#pragma once

#include <cstdint>

#include "core/str.h"

// A lower value is a higher tier; a session's level (web/http/web_sessions.h)
// is its tier's value.
enum class access_tier : uint8_t {
    super_admin,   // the settings' administrator (`pw_user`)
    system_admin,  // an "admins" row without a domain
    domain_admin,  // an "admins" row of a domain
    user,          // an extension signed in with its own password
    anyone,        // no sign-in at all
};
constexpr int access_tier_count = 5;

// Whether a caller of tier `caller` is served by what serves `lowest` and
// every tier above it.
constexpr bool tier_reaches(access_tier caller, access_tier lowest) { return caller <= lowest; }

// The tier of a session level; anyone for level 4 and unknown levels.
access_tier tier_of_level(int32_t level);
// A stored file records the tier that stored it as the digit of its
// session level ("0" to "3"); `unrecorded` for any other text (a row kept
// from before the tier was recorded).
str tier_record(access_tier tier);
access_tier recorded_tier(const str& record, access_tier unrecorded);
// The lowest tier that stores a file at the level of the domain and
// account texts of its row (both empty: the system's): who counts as
// having stored a file that does not record its tier.
access_tier lowest_tier_storing_at(const str& domain, const str& account);

// Who made the file that an answer carries (web/http/stored_file_policy.h).
struct file_origin {
    bool stored = false;                          // false: the system's own file
    access_tier tier = access_tier::super_admin;  // of the one who stored it
};
