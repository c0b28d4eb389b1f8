// The ring tones that phones can be given, as lists for the web clients:
// /rest/system/ringtones[/{language}] (for every caller, logged in or
// not), /rest/domain/{domain}/ringtones[/{language}] (the domain's
// administrators) and /rest/user/{address}/ringtones[/{language}] (the
// account and its administrators).  Each answers GET with the loaded tones
// in name order: position, name, its translation for the language (the
// name itself without a language segment), intercom flag, the comment of
// the modified copy of its file (the domain's, else the system's) and the
// file name.  Any other method is logged ("REST: Unsupported call for
// system admins") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_system_ringtones(http_request& connection, const str& method, const str& language);
void rest_domain_ringtones(http_request& connection, int32_t domain, const str& method, const str& language);
void rest_user_ringtones(http_request& connection, int32_t account, const str& method, const str& language);
