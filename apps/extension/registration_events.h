// Events for single registrations: the message-summary and feature-event
// bodies of the message waiting path and the body-less requests (such as the
// check-sync of a resynchronisation) that other parts send to one phone.
//
// A phone registered over SIP gets a NOTIFY of the event in its dialog; a
// web contact (http, https) gets the body POSTed to its URL; a SOAP contact
// gets nothing.
//
// Control half only, under `ctrl_run_mutex`; the NOTIFY leaves through the
// server half and the POST through the outbound HTTP client after the call
// returns.
#pragma once

#include <cstdint>

#include "core/str.h"

// A registration row that no longer exists gets nothing.  For a SIP contact
// the content type and body stay on the row, for the NOTIFY that a
// re-registration repeats.
void post_to_http_registration(int32_t domain, int32_t registration, const str& event, const str& content_type,
                               const str& body);
