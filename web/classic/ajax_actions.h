// "ajax.htm" of a session: the small questions that the classic pages'
// scripts ask while the user types or watches a page.
//
// The query's "&"-separated pairs are split at the first "="; in a value
// %XX becomes the byte it names, "+" stays "+" and a further "=" becomes
// ":"; pairs with an empty name are dropped.  "action" picks the answer,
// which is sent with 200 "Ok" as "text/xml".  Each action's row names the
// lowest tier it serves (web/http/access_tiers.h, the session's); a session
// below it is answered 403 "Forbidden" with an empty body before the action
// runs.  Users' actions:
//
//   "verify_agents", "verify_extension", "verify_service_flag"
//   "search_suggest"    the first non-empty of "extension",
//                       "autoattendant", "conference", "serviceflag",
//                       "ivr", "speed", "adrbook", "accounts"
//   "acd_calls"         the session's "queue" (then the session's expiry
//                       is pushed back)
//   "csta"              "cmd" MakeCall, ClearCall or DirectedPickup with a
//                       body: the SOAP processing's answer as
//                       "application/xml"
//   "get_user_id", "get_user_type"
//
// "load_template" serves domain administrators (their own domain's copies),
// "load_translation" system administrators.
//
// An unknown action, a suggestion or queue with nothing to look up, and
// "csta" without its SOAP processing send nothing.  "remove" of a template
// takes effect only from the page's own site (its "Sec-Fetch-Site" is
// absent, "same-origin" or "none"): the session cookie goes with requests
// that other sites make.
//
// Control half, under ctrl_run_mutex, inside the dispatcher.
#pragma once

#include <map>

#include "core/str.h"

struct http_request;

// The query's values by name.
std::map<str, str> ajax_query_values(const str& query);
void ajax_action(http_request& connection, const str& query);
