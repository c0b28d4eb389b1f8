// The tier of the caller of a request, and where each kind of route names
// the tiers it serves (the tiers themselves: web/access_tier.h).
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

#include "web/access_tier.h"

struct http_request;

// The tier of the request's caller in the domain (0: the highest tier the
// caller holds anywhere): see the header.
access_tier caller_tier(http_request& connection, int32_t domain);
// The tier of the connection's session alone (anyone without one): the
// classic forms, actions and downloads, which act for the session only.
access_tier session_tier(const http_request& connection);
