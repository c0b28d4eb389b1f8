// The SIP messages of a browser or app client, built from its WebSocket
// commands and handed to the server half's SIP stack as if the client had
// sent them over its own connection (transport "ws", the connection key
// "tls:N" or "tcp:N").  From there the registrar and the call routing treat
// the client as a registered SIP endpoint whose contact carries wrtc=true.
//
// Every message follows a fixed template (header order included); the
// texts that come from the client (Call-ID, the called number, DTMF, the
// push token, device and user agent) are checked by the command handlers
// (web/browser_clients/websocket_webrtc_commands.h) before they get here.
// Nothing waits for the server half; each message is posted at once, in call
// order.
//
// Control half only, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct fcm_call;
struct http_request;
struct webrtc_call;

// "tls:N" or "tcp:N" of the connection: where the SIP stack's answers go.
str wrtc_connection_key(const http_request& connection);
// The User-Agent of the request that opened the connection, without
// blanks, tabs and line ends.
str upgrade_user_agent(const http_request& connection);
// Sends the INVITE held for a woken app to the client that claimed it.
void hand_over_waiting_call(http_request& connection, const fcm_call& waiting);

// "calvorn-WebRTC/" and the version, or the setting app_ua, "/" and the
// version.
str get_wrtc_user_agent();

// The client's registration: REGISTER with a new line token and the
// connection's registration Call-ID, the push-token row of an app, and the
// hand-over of a call that waits for the app (at most one).
void wrtc_register(http_request& connection, const str& token, const str& device, const str& user_agent);
// Removes the connection's browser registration (or ends its CSTA
// session) and forgets its line and registration Call-ID.
void cleanup_webrtc(http_request& connection);
// Removes the browser registration that a WebSocket connection made under
// its own id ("wrtc-" and the id), when the connection goes.
void remove_browser_registration(int32_t connection);
// The registration Call-ID of the connection with that id; empty for none.
str wrtc_registration_call_id(int32_t connection);

// A new call or a re-INVITE.  A non-empty direction rewrites every
// direction line of the SDP (a hold or a resume); otherwise, given both, the
// media address and port replace those of the SDP.
void wrtc_send_invite(webrtc_call& call, const str& sdp, const str& from, const str& request_uri, const str& to,
                      const str& call_id, http_request& connection, const str& direction, const str& line,
                      const str& media_address, const str& media_port);
// The client's answers to an INVITE that the system sent it.
void wrtc_send_ringing(webrtc_call& call, const str& user, http_request& connection);
void wrtc_send_ok(webrtc_call& call, const str& user, const str& sdp, http_request& connection);
void wrtc_send_busy(webrtc_call& call, http_request& connection);
void wrtc_answer_cancel(webrtc_call& call, http_request& connection);
void wrtc_answer_bye(webrtc_call& call, http_request& connection);
// The client's requests inside a call.
void wrtc_send_cancel(webrtc_call& call, http_request& connection);
void wrtc_send_ack(webrtc_call& call, http_request& connection);
void wrtc_send_bye(webrtc_call& call, const str& line, http_request& connection);
void wrtc_send_info(webrtc_call& call, const str& line, const str& dtmf, http_request& connection);

// Gives the call's local party a tag when it has none.
void wrtc_ensure_local_tag(webrtc_call& call);
