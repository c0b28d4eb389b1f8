// The WebSocket commands of a client that takes part in calls itself
// (WebRTC): its registration, the SDP of its own call or of a hold, ringing,
// the answer, ACK, BYE, DTMF, busy, the answers to the system's BYE and
// CANCEL, the same signalling for anonymous callers of a public web call
// page, and the claim of a call that waited for a woken mobile app.
//
// Each command finds or creates the connection's record of the call
// (`webrtc_calls`, keyed by the Call-ID) and has one SIP message built and
// injected (web/browser_clients/webrtc_sip_messages.h).  Checks of the
// client's texts:
//  - a "to", "callid", "line", "fcmtoken", "device", "useragent", "dtmf" or
//    "holdcmd" holding a control byte drops the command, with a log line;
//  - "to" must be a SIP user part and "callid" an RFC 3261 Call-ID;
//  - an anonymous caller's "from" becomes a quoted display name;
//  - a public web call token opens only its own trunk, and only when that
//    trunk belongs to the domain named with it; it is compared in constant
//    time;
//  - "fcm-reply" hands over only calls whose leg is the client's own account.
//
// Control half only, under ctrl_run_mutex, on the connection's input.
#pragma once

#include "core/str.h"

struct http_request;
class json_value;

// One browser call command; other actions are ignored.
void websocket_webrtc_command(http_request& connection, const str& action, const json_value& message);

// True when `line` is the public web call token of trunk `trunk` and that
// trunk belongs to domain `domain`: the first 8 characters of the MD5 hex
// digest of the trunk's uuid.
bool web_call_token_valid(const str& domain, const str& trunk, const str& line);

// The client's own browser call with that Call-ID is given up before it was
// answered: CANCEL, and the record goes.  False when the connection holds
// no such call.
bool cancel_own_webrtc_call(http_request& connection, const str& call_id);
