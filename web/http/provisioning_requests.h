// Phones fetching their plug-and-play files over HTTP and HTTPS: which
// device asks (its MAC), for which of its accounts the file is made,
// whether it must authenticate (Digest or Basic by the definition, realm
// app_product) and the answer: the file, a challenge, "400 Check
// Authorization" or "404 Not Found".  Requests that end without an account
// count as failed authentications of the peer; a served account lets the
// peer's address through for HTTP for 10 seconds.  The Authorization value
// of the logged request is masked.
//
// Main thread, under ctrl_run_mutex, inside the request dispatcher.
#pragma once

#include <map>

#include "core/str.h"

struct http_request;

void serve_provisioning(http_request& connection, const str& file_name, std::map<str, str>& parameters);
