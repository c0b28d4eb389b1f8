// The address whitelists of the administrators' logins: the settings'
// administrator's (`pw_adr`) and each "admins" row's ("adr").
//
// A whitelist is blank-separated addresses and networks; an empty one lets
// every peer in, and 127.0.0.1 always passes (the host's own tools).  The
// logins of the web, the REST sign-in and every request's Basic credentials
// (web/http/basic_credentials.h) read them here.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;

// The connection's peer passes the whitelist; a refusal is logged
// ("Address %s in not on whitelist %s", WEBSERVER level 4).
bool peer_on_whitelist(http_request& connection, const str& whitelist);
// The same rule on address bytes, without a log line.
bool whitelist_allows(const str& whitelist, const str& address);
