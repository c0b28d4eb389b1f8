// The control half's commands to the registrar: the register policy of a
// binding (76), the answer to a forwarded request (45) and new credentials
// (71), the end of a device's profile subscription (81), and NOTIFYs (53)
// and other requests (52) to a binding's contact.  Each finds its binding by
// Call-ID; answers without a question create nothing.
//
// Server timer thread, under srv_run_mutex (the dispatcher checks it).
#pragma once

#include "core/str.h"

// 76: item 19 Call-ID, 55 "true" when allowed, 148 trusted networks, 106
// realm, 153/95 credential pairs, 43 domain id, 13 "true": no further
// authentication.  Runs every request that waited for the policy.
void soap_register_policy_set(const str& payload);
// 45: item 19 Call-ID, 36 CSeq number, 26 status (200 when absent), 51
// reason, 50 granted expiry in seconds.
void soap_register_response(const str& payload);
// 71: item 64 Call-ID, 153/95 credential pairs; the next request is
// authenticated again.
void soap_set_password(const str& payload);
// 81: item 71 the device's MAC, 151 the URL for the device, 34 exactly
// "true": send the final NOTIFY to the subscription's Contact.
void soap_terminate_subscription(const str& payload);
// 53: item 19 Call-ID of the binding, 49 event, 149 content type, 15 body.
void soap_send_notify(const str& payload);
// 52: items 64 the target bindings, 57 From, 144 To, 75 method, 19 the
// request's Call-ID, 149 content type, 15 body, 89 extra headers (85 name,
// 159 value; a later value of a name replaces an earlier one).  The request
// goes to each target once, in Call-ID order.
void soap_send_message(const str& payload);
