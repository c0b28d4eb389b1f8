// Web sessions: the logged-in browsers, apps and scripts.
//
// `session_map` (session id to `http_session`) is the one store of web
// sessions; a connection is bound to one by its `session_id` (the
// "session" cookie, a WebSocket URL).  Logins create sessions; each request
// of a bound connection re-arms the expiry (`touch_session`), after
// `session_timeout` seconds (3600 when below 1) or the session's own longer
// time-out; `remove_session` ends it.  Connections keep their session id
// after the session went: they simply have none any more.
//
// A mobile app whose calls wait for it after a restart of the system gets
// its session back (`http_request::restore_session`) only on a connection
// that already proved to be that account: its user id, from the account's
// Basic credentials, must be the account that the URL names.  A URL alone,
// with the app's User-Agent, restores nothing.
//
// Session ids are made by the code that logs in (from the kernel's random
// source); this file only stores and finds them.  Timers carry the session
// id and look the session up again.  Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"
#include "core/timer.h"
#include "web/http/access_tiers.h"

// Session levels: a session's level is the value of its caller's tier
// (web/http/access_tiers.h), so the two never drift apart.
constexpr int32_t session_level_of(access_tier tier) { return static_cast<int32_t>(tier); }
constexpr int32_t session_level_super_admin = session_level_of(access_tier::super_admin);
constexpr int32_t session_level_system_admin = session_level_of(access_tier::system_admin);
constexpr int32_t session_level_domain_admin = session_level_of(access_tier::domain_admin);
constexpr int32_t session_level_user = session_level_of(access_tier::user);
constexpr int32_t session_level_none = session_level_of(access_tier::anyone);
// Stored sessions and files record these numbers: they stay 0 to 4.
static_assert(session_level_super_admin == 0 && session_level_user == 3 && session_level_none == 4 &&
              session_level_none + 1 == access_tier_count);

// The app's User-Agent token, the first word of its User-Agent.
constexpr const char* mobile_app_token = "ZelboPhone/13";

struct http_session {
    int32_t level = session_level_none;
    int32_t admin_id = 0;                // the "admins" row of a system administrator
    std::map<str, str> properties;       // "id" account, "domain", "ip", "lang", ...
    std::map<str, str> login_params;
    timeout expiry_timer;                // remove_session with the session id
    int64_t own_timeout = 0;             // seconds; 0 when the session has none
    str origin;                          // the Origin the session is tied to
    str current_page;                    // the page its last request named

    // Level 4, no administrator, empty maps, no time-out, timer disarmed.
    void clear();
    // Levels 0 and 1; a domain administrator for a domain id above 0 equal
    // to its "domain" property.
    bool is_admin_of(int32_t domain) const;
};

std::map<str, http_session>& session_map();
int32_t session_count();
// Setting session_timeout in seconds; 3600 for a value below 1.
int32_t session_timeout_seconds();
// True for the super administrator's and the system administrators' levels.
bool is_system_admin_level(int32_t level);
// Timer callback "http_request::remove_session": removes the session.
void remove_session(const str& session_id);
// One cell of a table chosen by "table:column" (the row and table of the
// session's account: its "type" names the table, its "id" the row) or
// "table:column:property" (the row id is the session property); empty for
// no row, no such table or an enciphered column.
str get_session_table_value(const http_session* session, const str& reference);
