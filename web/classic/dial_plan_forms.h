// The edit forms of a domain's dial plan and trunk, and a registration
// added by hand for the logged-in account.
//
// The dial plan's rules come either as row groups of the form ("dpz"n the
// rule's row id, 0 or empty for a new rule, "dpa"n preference, "dpb"n
// trunk, "dpc"n pattern, "dpd"n replacement, "dpe"n or "dpf"n the
// call-me-back mode, "dpg"n an account for "sf", "dph"n "dis") or as an
// uploaded CSV text, which replaces every rule of the plan.  CSV records
// have no header and the fields preference; trunk name; cmc; pattern;
// replacement; sf; dis, separated by ';' (quoted fields may hold ';' and
// line breaks).  A rule names a trunk of the session's domain, a trunk of
// another domain that is not marked `global` "false", or one of "-", "+"
// and "*"; a rule naming any other trunk is skipped.
//
// Refusals are logged (WEBSERVER) and change nothing; the caller answers
// the browser as usual.
//
// Control half, under ctrl_run_mutex, inside one web request.
#pragma once

#include <map>

#include "core/str.h"

struct http_session;

// Saves the plan named by the parameter "dialplan" (else the session's
// "dialplan"): its name, its `global` flag when `may_set_global`, and the
// rules, written under the session's "dialplan".  Both plans must belong
// to the session's domain.
void save_dial_plan_form(http_session& session, const std::map<str, str>& params, bool may_set_global);
// Applies the settings text of the parameter "text" to the trunk of the
// parameter "trunk", which must belong to the session's domain.
void save_trunk_form(http_session& session, const std::map<str, str>& params);
// A registration row of the session's account with the contact and the
// event (lower-cased), unless the account's use ("euse") is "noreg",
// "mailbox" or "app".
void add_static_registration(http_session& session, const str& contact, const str& event);
