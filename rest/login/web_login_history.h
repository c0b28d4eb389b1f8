// The history of web logins: the disk table "weblogin", one row per run of
// attempts, and the two lists of it (/rest/system/weblogin for the logins
// that name no domain, /rest/domain/{domain}/weblogin for a domain's).
//
// A success row ("success" "true") absorbs the later successful logins of
// the same account from the same URL and User-Agent while it is younger
// than a day: each one deletes it and writes a newer row with the count
// ("failures") one higher, so the stamp is the last login's.  A failure
// row counts the failed attempts on one URL until the next success row of
// that URL.  Row ids grow with time.  Setting login_storage_duration is the
// age in seconds at which a domain's rows are deleted, at the next write
// for that domain; 0 keeps no history at all.
//
// The lists answer the system administrators (system list) and the
// domain's administrators (domain list) only, like the other logs.
//
// Control half, under ctrl_run_mutex; the table is touched only there.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;
struct http_session;

// One attempt, from the session's "login_name", "login_domain", "ip" and
// "filename", the connection's scheme and host and the request's
// User-Agent.
void record_web_login(http_request& connection, const http_session& session, bool success);
// Deletes the rows of the domain text older than `age_s` seconds at
// wall-clock time `now` (ms), oldest first, up to the first young one.
void prune_web_logins(const str& domain, int64_t age_s, uint64_t now);

void rest_system_weblogin(http_request& connection, const str& method, const str& query);
void rest_domain_weblogin(http_request& connection, int32_t domain, const str& method, const str& query);
