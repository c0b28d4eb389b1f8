// The tiers of callers, from the super administrator down to anyone, and
// the tier of the caller of a request.
//
// Every REST route (rest/rest_routes.cpp), classic form action
// (web/classic/form_processing.cpp), classic JSON action
// (web/classic/json_actions.cpp), ajax action (web/classic/ajax_actions.cpp),
// session download (web/http/session_downloads.cpp) and WebSocket command
// (web/browser_clients/websocket_commands.cpp) names on its row the lowest
// tier it serves, and its dispatcher refuses a caller of a lower tier before
// the handler runs; the handler keeps only the finer rules (its own domain,
// its own account, a setting that lets domain administrators do more or less).
// What changes the code that runs or who the super administrator is (the
// software update, scripts, the files of the working directory) serves the
// super administrator alone.
//
// A caller's tier is read here alone: from the request's Basic credentials
// when it has them, by what they pass (the password with the whitelist of
// an administrator and the second factor of an extension,
// web/http/basic_credentials.h), else from the connection's session, whose
// login passed both.  Credentials that pass as nobody in the domain make
// the caller anyone, whatever session the connection holds.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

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
// "super_admin", "system_admin", "domain_admin", "user", "anyone".
const char* tier_name(access_tier tier);
// The tier of the request's caller in the domain (0: the highest tier the
// caller holds anywhere): see the header.
access_tier caller_tier(http_request& connection, int32_t domain);
// The tier of the connection's session alone (anyone without one): the
// classic forms, actions and downloads, which act for the session only.
access_tier session_tier(const http_request& connection);
