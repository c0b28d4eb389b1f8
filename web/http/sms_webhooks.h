// The SMS provider's two entry points under a receive prefix: the webhook
// on which it delivers received messages (handed to the SMS script,
// answered "true"), and the download of picture-message media by
// "<prefix>/<chat row>/<access key>.<extension>".  A domain whose SMS
// provider is its own ("sms_enabled" "domain") has its prefix in
// "sms_recv_prefix"; the system's provider (setting sms_provider) uses the
// setting sms_recv_prefix.  The domain's prefix is tried first.
//
// Main thread, under ctrl_run_mutex, inside the request dispatcher.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

// True when the relative path lies under the prefix (it is then
// answered); domain 0 for the system's provider.
bool process_sms_mms(http_request& connection, int32_t domain, const str& method, const str& relative_path,
                     const str& prefix, const str& body);
// Both prefixes for the request's host, the domain's first.
bool answer_sms_webhook(http_request& connection, const str& relative_path, const str& body);
