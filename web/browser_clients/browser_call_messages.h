// SIP to a browser client: the JSON messages that tell a browser (or app)
// client registered over its WebSocket of the calls the SIP side has with
// it.
//
// The SIP side treats such a client as a peer on the internal transport
// "wrtc"; when the server half sends it a packet, `send_sip_to_web_client`
// (web/streams/sip_stream.h) fills the placeholders and hands a request to
// `webrtc_request_to_browser` and a response to `webrtc_response_to_browser`.
// They turn it into text frames on the connection: an INVITE becomes a new
// call with its SDP rewritten as an offer (web/browser_clients/browser_sdp.h),
// BYE, CANCEL and INFO become commands, answers to the client's own INVITE
// become its answer (SDP rewritten as an answer) or its failure; each SDP is
// followed by the call port's ICE host candidates, one frame each
// (web/browser_clients/browser_candidates.h).  Everything else, and every
// response below 180, is not forwarded.
//
// They keep the connection's `webrtc_calls` records: an INVITE creates its
// record and prepares its DTLS session (fingerprint for the SDP); answers
// move its state.  BYE, CANCEL, INFO, CANCEL confirmations and failures for
// a Call-ID the connection does not hold are dropped.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;

// `media_address` and `media_port` are the connection's local address as the
// browser sees it and the call port's RTP port; they stand in the candidate
// of a BUNDLE SDP when not empty.
void webrtc_request_to_browser(http_request& connection, const str& request, const str& media_address,
                               const str& media_port);
void webrtc_response_to_browser(http_request& connection, const str& response, const str& media_address,
                                const str& media_port);
