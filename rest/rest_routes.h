// The REST route tables: which path reaches which handler, with which
// arguments.
//
//   /rest/domain/{domain or self}/WORD...      the domain's resources, and
//   /rest/domain/{domain}/account/{name or self}/WORD...  an account's
//   /rest/system/WORD...
//   /rest/account/{address}/alias[/S4]
//   /rest/user/{address or self}/WORD...       an extension (or a paging
//                                              group's messages)
//   /rest/attendant|ivrnode|page|conference|acd|hunt/{address}/WORD...
//
// Each scope has its tables of rows (resource word, handler, policy), one
// table per argument list; a handler receives the connection, then the
// scope's ids and texts in the order of its table.  The policy of a row is
// checked here, before its handler runs:
//  - the tenant rule of every row outside the system scope
//    (`rest_session_in_domain`): the row's handler runs only for a caller
//    who may act in the domain of the scope object, any other logged-in
//    session gets 403 "Permission Denied" first;
//  - the row's tiers (web/http/access_tiers.h), the lowest tier of caller that
//    its GET and HEAD serve and the lowest that its other methods serve:
//    a caller of a lower tier in the scope's domain gets 403 (the row's
//    refusal text, "Permission Denied" unless it names another), counted
//    as the handlers' refusals are (rest/rest_access.h), and the handler
//    keeps only its finer rules.  The super administrator alone starts a
//    software update, runs a script and edits the working directory's
//    files.  "self" in /rest/domain/{domain}/account/self names the session's
// account only when it lies in that domain.  A row that needs more segments
// than the path has does not match.  A scope object that is missing or of
// the wrong kind names no handler, except that /rest/domain/{domain}/...
// with "image" as its sixth segment always reaches `rest_image` (with
// domain and account 0 when the domain does not exist).
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <vector>

#include "core/str.h"
#include "web/http/access_tiers.h"

struct http_request;

// The lowest tiers of caller that a route serves.
struct route_tiers {
    access_tier reads;    // GET and HEAD
    access_tier changes;  // every other method
};

// One request, its path already split and decoded.
struct rest_call {
    http_request& connection;
    const str& method;
    const str& body;
    const str& content_type;
    const str& host;
    const str& query;
    std::vector<str> segments;
};

// Calls the handler that the path names and returns true; false when it
// names none (the caller answers 404).
bool call_rest_handler(const rest_call& call);
// The tiers of the row that serves the resource word in the scope: the
// path's segment 1 ("domain", "system", "account", "user", "attendant",
// "ivrnode", "page", "conference", "acd", "hunt"), or "domain account" for
// /rest/domain/{domain}/account/{account}/WORD; false when no row does.
bool rest_route_tiers(const str& scope, const str& word, route_tiers& tiers);
// A GET of a mailbox message's signed link
// (/rest/user/{address}/message/{id}/{expiry}/{hash}, as the voicemail
// notices carry it): its signature authorises it, whatever session the
// browser that follows it holds.
bool is_signed_message_link(const rest_call& call);

// A test's own record of every handler call instead of the handler: its
// name and its arguments after the connection as texts (numbers in decimal,
// word lists joined by ","); none by default.
extern void (*rest_route_observer)(const char* handler, const std::vector<str>& arguments);
