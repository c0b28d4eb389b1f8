// Inbound calls: the admission of a new INVITE and the hand-off of every
// request of a call port's dialog to that port.
//
// A new INVITE is refused when it has no Contact (400), above the
// configured rate (see invite_guards.h: a trusted source is not held back
// by the others), while the media thread is overloaded or when no call
// port is free (503 "Service Unavailable" with Retry-After), or when it
// claims a dialog that no call port holds (481); otherwise it gets a call
// port prepared for the incoming dialog.  Every request of a port's dialog
// then reaches the port with its tag, WebRTC and proxy-mode marks and ICE
// credentials carried over; a BYE, or the ACK of a failed INVITE, releases
// the port afterwards.
//
// The call ports live in media; the steps reach them through
// `call_port_services` and the port slots of `sip_inbound_services`.
//
// Server timer thread, under srv_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "sip/sip_message.h"

// Admits a new INVITE, `trunk` being the trunk that sent it back to this
// system ("lo" for the loopback trunk; empty otherwise).  True when the
// INVITE was refused (answered); false when it got a call port in its
// `port_index` and goes on to that port.
bool admit_invite(sip_message& request, const str& trunk);
// Hands a request of the dialog of the call port `port_index` to the port.
void forward_to_call_port(sip_message& request);

// What admission and hand-off need of the call ports besides the port
// slots of inbound processing.  Empty slots: no port is free, nothing
// happens, status 0.
struct call_port_services {
    // A port newly taken for the Call-ID with the local tag; -1 when none
    // is free.
    int32_t (*allocate_port)(const str& call_id, const str& tag) = nullptr;
    // Prepares the port for the incoming INVITE: the codec list rebuilt,
    // the dialog reset, the remote party the INVITE's From and the local
    // party its To, its route set and remote target, the incoming-call
    // mark, the trunk and the connection key.
    void (*prepare_incoming)(int32_t index, const sip_message& invite, const str& trunk) = nullptr;
    // Later requests of the port go to this outbound proxy.
    void (*set_outbound_proxy)(int32_t index, const str& uri) = nullptr;
    // The port may answer the next request with 100 "Trying".
    void (*clear_trying)(int32_t index) = nullptr;
    // The port processes the request by its method and answers it.
    void (*process_request)(int32_t index, sip_message& request) = nullptr;
    // The final status the port gave its INVITE (0 before one).
    int32_t (*final_invite_status)(int32_t index) = nullptr;
    // True when the port's dialog is a browser (WebRTC) call.
    bool (*is_webrtc)(int32_t index) = nullptr;
    // Restarts the port's media session after new ICE credentials.
    void (*ice_restart)(int32_t index) = nullptr;
};
call_port_services& call_port_services_to_install();
