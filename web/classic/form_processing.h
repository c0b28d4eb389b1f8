// The one entry through which every form of the classic web interface
// takes effect: a POST (URL-encoded or multipart), a GET with parameters,
// or the unattended "post.htm".
//
// `post_file` recognises at most one action by the parameters present,
// from one ordered table of selectors: each row names its selector, the
// test that finds it pressed (`button_pressed` or `has_parameter_value`),
// the lowest tier of session it serves with the finer rule it asks beyond
// that (an administrator of the connection's domain, a setting that lets
// domain administrators change trunks, dial plans or accounts), and what
// a refusal means: "next row" (the right is part of the match and the
// rows below are tried) or "no action" (the row has matched and nothing is
// done).  The first matching row is the only one carried out: its action,
// its answer (a download), or both.  Then the page asked for is served as
// a plain page request would be (the session's "reg_link" for an empty
// name), unless the action was a download that answered the request
// itself.
//
// A request that another site made (`from_own_site`, web/http/own_origins.h)
// takes no action: the session cookie goes with such requests, so a link
// or a form of another site could otherwise act with it.
//
// Control half, under ctrl_run_mutex, inside one web request.
#pragma once

#include <vector>

#include "core/str.h"
#include "web/http/access_tiers.h"

struct http_request;
// The selector of the row the request selects; empty when no row does
// (no session, a request of another site, or no row matching).
str selected_form_action(const http_request& connection);
// The selector of the row that `post_file` carries out for the request:
// the selected row when the session holds its tier and rule; empty when
// none is carried out.
str form_action_to_carry_out(const http_request& connection);
// The table's selectors, in order, each with the lowest tier of session
// that its action serves (web/http/access_tiers.h).
struct form_action_policy {
    const char* selector;
    access_tier tier;
};
std::vector<form_action_policy> form_action_policies();
// Carries out the selected action, then answers with the page.
void post_file(http_request& connection, const str& page);
