// /rest/domain/{domain}/domain_action: one action of the classic lists on a
// selection of the domain's accounts, trunks, address-book entries or dial
// plans, from a JSON object {"type", "action", "selected"} (the selection
// blank-separated: account names, else row ids).
//
// The list words ("delete_selected", "enable_selected",
// "disable_selected") run the list action of the type; any other word on
// accounts runs the actions menu's word of that name
// (web/classic/account_actions.h, web/classic/list_actions.h).  Only the
// domain's own rows are touched, and the answer is "{}" whatever the action
// found.
//
// Who may: an administrator of the domain; while the system setting
// "ac_dom_admin" (for accounts and dial plans), "trunk_dom_admin" (for
// trunks) or "dp_dom_admin" (for dial plans) is "false", a system
// administrator only, as on the classic pages (403 otherwise); address-book
// entries stay with the domain's administrators.  "set_dialplan" takes the
// plan from the body's "set_dialplan", which must be empty or a dial plan
// of the domain (else nothing changes).  GET answers "{}", other methods
// 404.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_domain_action(http_request& connection, int32_t domain, const str& method, const str& body);
