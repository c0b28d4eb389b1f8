// Stand-in for the voicemail notifications' delivery of events to single registrations.
//
// An event for one registered phone, such as the check-sync request of a
// resynchronisation: a phone registered over SIP gets a NOTIFY of the
// event in its registration dialog.  Web contacts (http, https) and SOAP
// contacts get nothing yet.
//
// Control half only, under `ctrl_run_mutex`; the NOTIFY leaves through the
// server half after the call returns.
#pragma once

#include <cstdint>

#include "core/str.h"

// A registration row that no longer exists gets nothing.  The content type
// and body stay on the row, for the NOTIFY that a re-registration repeats.
void post_to_http_registration(int32_t domain, int32_t registration, const str& event, const str& content_type,
                               const str& body);
