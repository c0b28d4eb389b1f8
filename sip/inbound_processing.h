// Inbound request and response processing: where the receive path hands
// every request (`travel_forward`) and every response (`travel_backward`).
//
// A request is first vouched for by the TLS connection it came over when a
// registration active on that connection names its sender; an initial
// request then gets the local tag of the dialog it opens (and an INVITE that
// this system sent and that came back to it is refused as a loop), and is
// handed on: REGISTER and SUBSCRIBE to the registrations, a new INVITE to
// call admission, anything of a call port's dialog to that port, and the
// rest to `answer_out_of_dialog`, which answers it here or passes a MESSAGE
// to the control half.
//
// A response goes to a trunk's REGISTER or OPTIONS handling, to the control
// half's instant-message queue (MESSAGE), or to its call port, whose call
// ends when the response finishes it.
//
// The call ports and trunks live in folders above; they are reached through
// `sip_inbound_services`, whose empty slots answer "no port", "no trunk".
//
// Server timer thread, under srv_run_mutex.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "sip/sip_message.h"

void travel_forward(sip_message& message);
void travel_backward(sip_message& message);
// A request that has no call port and is neither ACK, REGISTER, SUBSCRIBE
// nor INVITE: answered here, or a MESSAGE passed to the control half.
void answer_out_of_dialog(sip_message& message);

// The connection-index key of a received message: "udp", "tcp", "tls" (or
// nothing), a colon, and the source address and port.
str connection_index_key(const sip_message& message);

// A call port of a Call-ID with the tags of its dialog.
struct port_tags {
    int32_t index = -1;
    str local_tag;
    str remote_tag;
};

// The ICE credentials of a call port.
struct port_ice_texts {
    str remote_ufrag;
    str remote_pwd;
    str local_ufrag;
    str local_pwd;
};

struct sip_inbound_services {
    // Call ports.
    // The local tag of the port (empty when not in use).
    str (*port_local_tag)(int32_t index) = nullptr;
    // The ports listed under the Call-ID, in the order of the map.
    std::vector<port_tags> (*ports_of_call)(const str& call_id) = nullptr;
    // True when the port's own slot index is 0 to 1023 (in use).
    bool (*port_in_use)(int32_t index) = nullptr;
    void (*set_proxy_mode)(int32_t index) = nullptr;
    void (*set_webrtc)(int32_t index) = nullptr;
    // The port's dialog processing of a response.
    void (*process_response)(int32_t index, sip_message& response) = nullptr;
    port_ice_texts (*port_ice)(int32_t index) = nullptr;
    void (*set_port_ice)(int32_t index, const port_ice_texts& texts) = nullptr;
    // True once the call was answered (the port has a connect time).
    bool (*port_connected)(int32_t index) = nullptr;
    str (*hangup_reason)(int32_t index) = nullptr;
    str (*vq_session_report)(int32_t index) = nullptr;
    // The port records the time since it sent its BYE, when it knows it.
    void (*record_bye_delay)(int32_t index) = nullptr;
    // Releases the port.
    void (*erase_port)(int32_t index) = nullptr;

    // Trunks.
    // The name of the trunk the message comes from (strictly: by address);
    // empty for none.  Only trunks the server half holds are named.
    str (*find_trunk)(const sip_message& message, bool strict) = nullptr;
    // The trunk whose registration uses the Call-ID: its registration mode
    // ("register", "options") and domain; false for none.
    bool (*trunk_registration)(const str& call_id, str& mode, int32_t& domain) = nullptr;
    // Hands a REGISTER or OPTIONS response to that trunk.
    void (*trunk_register_response)(const str& call_id, sip_message& response) = nullptr;
};
sip_inbound_services& sip_inbound_services_to_install();
