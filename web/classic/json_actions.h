// The JSON actions of the classic pages: a trusted client (the dispatcher's
// SOAP trust test) posts {"action":...} with "application/json" to edit one
// dictionary entry in place or to fetch recordings, call summaries,
// trunks, domains and music-on-hold entries.  The dispatcher presets 200
// "Ok" with an empty body and sends what the action leaves.
//
// Each action's row names the lowest tier it serves (web/http/access_tiers.h,
// the session's); a caller below it is answered 403 "Forbidden" before the
// action runs, and the action keeps its finer rules:
//   "dict-load"               system administrators
//   "dict-save"               the super administrator (the dictionary
//                             builds every page, the sign-in page too)
//   "count-recordings", "load-recordings"
//                             users: administrators of the connection's
//                             domain all, others their own extension's only
//   "count-cdr-summary", "load-cdr-summary"
//                             users: the connection's user's calls, numbers
//                             masked for administrators by the domain's
//                             "lastdigits" and the setting `last_digits`
//   "load-trunks"             anyone: the connection's domain's trunks
//   "list-trunks"             anyone: trunk names, all for system
//                             administrators, else the global ones and the
//                             domain's
//   "load-domains"            system administrators: domain names
//   "load-mohs"               anyone: music-on-hold entries, the domain's
//                             with "domain" true, else the system's (system
//                             administrators only)
//
// Any other action (case matters, "dict_load" included) answers 404 "Not
// Found".  A refusal of a list leaves the preset answer (200, empty body).
// A trusted client without a session is answered as the empty session.
// Lists walk their rows from the newest down and stop when the page
// ("start", "length") is full.
//
// Control half, under ctrl_run_mutex, inside the dispatcher.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void process_json_action(http_request& connection, const str& body, int32_t& status, str& reason, str& answer);
