// What a call port's dialog code reads of the server half's trunks, and
// where it hands the SIP messages it sends.  (Registrations it reads from
// the server half's registrar, sip/registrar.h.)
//
// The trunk view is a copy of the options the dialogs read (Supported and
// Allow lists, reliable provisional responses, SDP and RTP options, the
// Contact), so the dialog code never holds a pointer into the table.
// Everything runs in the server half under srv_run_mutex; the trunk lookup
// asserts it under its caller's name.  The trunks folder fills the slots.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/ip_adr.h"
#include "sip/sip_message.h"

// The options of one trunk as the call ports read them.
struct dialog_trunk {
    str type;           // "options" changes the Allow list
    bool prack = true;  // false only when the trunk's prack column is "false"
    bool rfcrtp = false;
    bool behind_nat = false;
    bool rtcpxr = true;
    str use_sdes;
    uint32_t rtp_begin = 0;  // 0: the setting port_begin
    uint32_t rtp_end = 0;    // 0: the setting port_end
    bool analog = false;
    bool dtmf = false;
    int32_t history_threshold = 1000;
    bool early = false;  // ignore_18x_sdp is "early"
    str cid_update;
    str contact_hdr;
    str sdp_option;  // "mlines" refuses SDPs with several m-lines
    bool ice = false;
    ip_adr own_adr;                      // this side's SIP address for the trunk; may be unset
    int32_t registration_transport = 0;  // 0 none, 1 udp, 2 tcp, 3 tls
    ip_adr registration_adr;
};

// The trunks' side.  Empty slots: no trunk, no count.
struct dialog_trunk_services {
    // The view of the trunk of that id; false when there is none.
    bool (*find_trunk)(const str& trunk, dialog_trunk& out) = nullptr;
    // Outgoing INVITEs of the trunk cancelled before it rang or answered.
    int32_t (*get_service_access_fail_count)(const str& trunk) = nullptr;
    void (*increase_service_access_fail_count)(const str& trunk) = nullptr;
    void (*reset_service_access_fail_count)(const str& trunk) = nullptr;
};
dialog_trunk_services& dialog_trunk_services_to_install();

// The trunk of that id; false when there is none (an empty id included).
// `caller` names the asking function in the lock check.
bool find_dialog_trunk(const str& trunk, dialog_trunk& out, const char* caller);
// Failed accesses of a trunk (0 for an unknown name), one more, back to 0.
int32_t get_service_access_fail_count(const str& trunk);
void increase_service_access_fail_count(const str& trunk);
void reset_service_access_fail_count(const str& trunk);

// Where the call ports hand every SIP message they send: the SIP stack's
// `send_packet`, which takes the message over.  A test seam: tests put a
// recorder here.
using port_message_sender = void (*)(sip_message&& message);
extern port_message_sender call_port_message_sender;
// Hands the message to `call_port_message_sender`.
void port_send_message(sip_message&& message);
