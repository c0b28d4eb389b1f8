// Requests the server half sends to a registered or subscribed device on
// the control half's behalf: message-waiting and check-sync NOTIFYs,
// instant messages and transfer requests.  Each is addressed to the
// binding's contact along its route set, leaves on the connection the
// binding came in on and carries the binding's credentials for the device's
// challenge.  The Contact is a template ("{x-pre-adr}", "{x-pre-port}",
// "{x-pre-trans}") that the sending socket fills.
//
// Server timer thread, under srv_run_mutex.
#pragma once

#include <map>

#include "core/str.h"
#include "sip/registrar.h"
#include "sip/sip_message.h"

// One NOTIFY of the event to the binding.  A REGISTER binding gets a fresh
// Call-ID ("...@pbx") for every NOTIFY; a SUBSCRIBE binding its own dialog.
// The Subscription-State is active only for the binding's own event while
// its removal timer runs beyond the grace; the CSeq is the binding's
// `notify_cseq`, which advances.
void send_notify_to_contact(reg_instance& binding, const str& event, const str& content_type, const str& body);
// One request of the method from `from` (given a random tag when it has
// none) to `to` with the Call-ID, the extra headers in name order and one
// body part.
void send_message_to_contact(reg_instance& binding, const str& method, const str& to, const str& from,
                             const str& call_id, const str& content_type, const str& body,
                             const std::map<str, str>& headers);
// A REFER outside any dialog: From and To both `party` (From given a random
// tag, To none), the header Refer-To, a fresh Call-ID ("...@pbx").
void send_refer_to_contact(const reg_instance& binding, const str& party, const str& refer_to);
// Routes the request along the binding's route set and sends it; a binding
// without a route set sends nothing (logged).
void send_to_contact(const reg_instance& binding, sip_message& request);
