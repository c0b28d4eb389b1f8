// SIP to a browser client: the JSON messages that tell a browser (or app)
// client registered over its WebSocket of the calls the SIP side has with
// it.
//
// The SIP side treats such a client as a peer on the internal transport
// "wrtc"; when the server half sends it a packet, `send_sip_to_web_client`
// fills the placeholders for the connection's local address (as the host
// names it towards the peer), hands a request to `webrtc_request_to_browser`
// and a response to `webrtc_response_to_browser`, and logs it as sent.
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

#include <cstdint>

#include "core/str.h"

struct http_request;

// `media_address` and `media_port` are the connection's local address as the
// browser sees it and the call port's RTP port; they stand in the candidate
// of a BUNDLE SDP when not empty.
void webrtc_request_to_browser(http_request& connection, const str& request, const str& media_address,
                               const str& media_port);
void webrtc_response_to_browser(http_request& connection, const str& response, const str& media_address,
                                const str& media_port);
// A packet of the server half for the client: `domain` and `index` (the call
// port; 65536 for none) serve the packet log; `media_port` is the call
// port's RTP port as text, empty for none.
void send_sip_to_web_client(http_request& connection, int32_t domain, int32_t index, const str& items,
                            const str& media_port);
