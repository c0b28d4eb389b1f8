// What the SIP stack asks of the call ports' dialogs (the call-port slots
// of sip_inbound_services, sip_auth_services and sip_send_services, filled
// by install_media): the ports of a Call-ID with their tags, the hand-off of
// responses, the state it reads when a response ends a call, the release,
// the digest challenge a port keeps for its later requests, and whether a
// port's dialog runs over WebSocket.
//
// Each takes an index the SIP stack read from a message or timer and does
// nothing (or answers "none") unless it names a port in use.  Server timer
// thread, under srv_run_mutex.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "core/str.h"
#include "sip/call_admission.h"
#include "sip/digest_auth.h"
#include "sip/inbound_processing.h"
#include "sip/sip_message.h"

str port_local_tag(int32_t index);
std::vector<port_tags> ports_of_call(const str& call_id);
bool port_in_use(int32_t index);
void port_set_proxy_mode(int32_t index);
void port_set_webrtc(int32_t index);
void port_process_response(int32_t index, sip_message& response);
bool port_connected(int32_t index);
str port_hangup_reason(int32_t index);
void port_record_bye_delay(int32_t index);
void port_erase(int32_t index);
// A challenge that offered qop "auth": the port's later requests answer it
// with a rising nonce count.
void port_keep_digest(int32_t index, const digest_state& state);
bool port_on_websocket(int32_t index, str& call_id);
// The port's domain and RTP port; with `allocate` its media sockets are
// bound first (the SDP of its messages names that port).
void port_media(int32_t index, bool allocate, int32_t& domain, int32_t& rtp_port);
// True when the port is in use for the Call-ID; its media sockets are then
// bound (the pair of the message's destination family among them: the SDP
// it carries names an address of that family) and its domain and RTP port
// given.
bool port_for_call(int32_t index, const str& call_id, bool ipv6, int32_t& domain, int32_t& rtp_port);
port_ice_texts port_ice(int32_t index);
void port_set_ice(int32_t index, const port_ice_texts& texts);
// What the printer of the port's messages needs (sip_print_port_hooks):
// the proxy mode and the SDP text last received, false for a port not in
// use; and the video payload types of that text, which the port relays
// unchanged.
bool port_sdp_source(int32_t index, bool& proxy_mode, str& forward_sdp);
void port_set_video_payloads(int32_t index, const std::set<int>& payloads);

// Admission and hand-off of incoming requests (call_port_services).
// A port for a new incoming INVITE: prepared for its Call-ID, the parties
// from its From and To (our tag on the To), its connection, the trunk and
// the route set the INVITE gives.
void port_prepare_incoming(int32_t index, const sip_message& invite, const str& trunk);
// Every later request of the dialog goes through this proxy.
void port_set_outbound_proxy(int32_t index, const str& uri);
void port_clear_trying(int32_t index);
void port_process_request(int32_t index, sip_message& request);
// The dialog state once it is final (200 or more), else 0.
int32_t port_final_invite_status(int32_t index);
bool port_is_webrtc(int32_t index);
void port_ice_restart(int32_t index);
