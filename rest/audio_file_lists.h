// /rest/system/audiofiles, /rest/domain/{domain}/audiofiles and
// /rest/domain/{domain}/pnp_dialplans[/{language}]: the audio files of the
// system (every one with its "domain"), those a domain may use (its own,
// then the shared ones, never another domain's), and the dial-plan
// templates of plug-and-play provisioning with their names in the
// language (without one, the template keys).  GET only; any other method
// is answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_system_audiofiles(http_request& connection, const str& method, const str& body);
void rest_domain_audiofiles(http_request& connection, int32_t domain, const str& method, const str& body);
void rest_domain_pnp_dialplans(http_request& connection, int32_t domain, const str& method, const str& language);
