// Server-to-control reports: one function per kind of event that the server
// half tells the control half about.
//
// Each encodes its arguments as the inner items of one message, wraps them in
// the outer item of the message type and posts it with `out_post`, which
// schedules the control half's drain at once.  They run on the server timer
// thread or the RTP thread with srv_run_mutex held, never wait and cannot
// fail.  "opt." items are written only when their value is not empty (or,
// where the comment says so, positive).  What the control half does with each
// message is the business of its handler (ctrl_messages.h).
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "channel/ctrl_messages.h"
#include "core/str.h"
#include "net/ip_adr.h"

// Message types of the reports: each is the control-half message of its
// handler, so the numbers stand only in that list (ctrl_messages.h).
enum class report_type : uint8_t {
    admin_email = static_cast<uint8_t>(ctrl_message::soap_admin_email),
    trust_address = static_cast<uint8_t>(ctrl_message::ctrl_on_trust_address),
    failed_digest = static_cast<uint8_t>(ctrl_message::ctrl_on_failed_digest),
    proven_digest = static_cast<uint8_t>(ctrl_message::ctrl_on_proven_digest),
    client_code = static_cast<uint8_t>(ctrl_message::ctrl_on_client_code),
    dtmf = static_cast<uint8_t>(ctrl_message::ctrl_on_dtmf),
    port_erased = static_cast<uint8_t>(ctrl_message::ctrl_on_terminate_call),
    audio_eof = static_cast<uint8_t>(ctrl_message::ctrl_on_audio_eof),
    hangup = static_cast<uint8_t>(ctrl_message::ctrl_on_hangup),
    hold = static_cast<uint8_t>(ctrl_message::ctrl_on_hold),
    record_request = static_cast<uint8_t>(ctrl_message::ctrl_on_recording),
    refer = static_cast<uint8_t>(ctrl_message::ctrl_on_refer),
    call_response = static_cast<uint8_t>(ctrl_message::ctrl_on_call_response),
    dns_answer = static_cast<uint8_t>(ctrl_message::ctrl_on_dns_answer),
    dtls_output = static_cast<uint8_t>(ctrl_message::webrtc_dtls_message),
    file_written = static_cast<uint8_t>(ctrl_message::ctrl_on_file_written),
    authorise_call = static_cast<uint8_t>(ctrl_message::ctrl_on_authorise_call),
    incoming_call = static_cast<uint8_t>(ctrl_message::ctrl_on_incoming_call),
    check_registration = static_cast<uint8_t>(ctrl_message::ctrl_on_check_registration),
    instant_message = static_cast<uint8_t>(ctrl_message::ctrl_on_instant_message),
    message_response = static_cast<uint8_t>(ctrl_message::ctrl_on_message_answered),
    registration_expired = static_cast<uint8_t>(ctrl_message::ctrl_on_registration_expired),
    register_request = static_cast<uint8_t>(ctrl_message::ctrl_on_register),
    register_refresh = static_cast<uint8_t>(ctrl_message::ctrl_on_register_refresh),
    codec = static_cast<uint8_t>(ctrl_message::ctrl_on_codec),
    sip_packet = static_cast<uint8_t>(ctrl_message::send_via_sip_client),
    connection_timeout = static_cast<uint8_t>(ctrl_message::ctrl_on_connection_timeout),
    trunk_status = static_cast<uint8_t>(ctrl_message::ctrl_on_trunk_status),
    device_subscription = static_cast<uint8_t>(ctrl_message::ctrl_on_device_seen),
    leg_port = static_cast<uint8_t>(ctrl_message::ctrl_on_leg_port),
    fax_progress = static_cast<uint8_t>(ctrl_message::ctrl_on_fax_progress),
    trunk_flow_lost = static_cast<uint8_t>(ctrl_message::ctrl_on_trunk_flow_lost),
};

// 1: a notice for the administrators; body and attachment opt.
void report_admin_email(int32_t domain, const str& setting_name, const str& subject, const str& body,
                        const str& attachment);
// 3: an address for the control half's access list; port and duration only
// when positive, comment opt.
void report_trust_address(const ip_adr& address, int32_t prefix_bits, int32_t transport_list, int32_t duration_s,
                          const str& comment);
// 27: a digest answer of the source that did not prove the password (list 1
// UDP, 2 TCP or TLS); the description ("REGISTER 40@pbx.example") opt.
void report_failed_digest_answer(const ip_adr& source, int32_t transport_list, const str& description);
// 28: a request of the source whose digest answer proved the password.
void report_proven_digest_answer(const ip_adr& source);
// 14: the X-ClientCode of a request in a dialog.
void report_client_code(int32_t port, const str& code);
// 15: a DTMF event; the character code becomes a one-character text.
void report_dtmf(int32_t port, int32_t character);
// 16: a call port was released.
void report_port_erased(int32_t port);
// 17: the audio played on a call port ended.
void report_audio_eof(int32_t port, const str& file_name);
// 18: a call port's dialog ended.
void report_hangup(int32_t port, const str& reason, const str& quality_report);
// 18 for a leg whose call-port reference names no port any more: item 19 the
// reference as the control half sent it, reason "nomedia".
void report_leg_gone(const str& reference);
// 19: the direction of a call port's audio stream changed.
void report_hold(int32_t port, const str& direction);
// 20: the Record header of a request in a dialog.
void report_record_request(int32_t port, const str& value);
// 21: a REFER in a dialog.
void report_refer(int32_t port, const str& refer_to, const str& referred_by, const str& user_agent, uint32_t cseq);

// 22: a response for the dialog of a call port.
struct call_response_report {
    int32_t port = 0;
    int32_t status = 0;
    str reason;
    uint32_t cseq = 0;
    str method;
    str direction;
    str contact;
    bool has_sdp = false;
    str early_media;
    str response;
    str user_agent;
};
void report_call_response(const call_response_report& r);

// 25: DTLS data of a call port's Call-ID for the control half's DTLS
// session: "dtlsinput" with a received record, "dtlsclean" with empty data
// when the port is released.
void report_dtls_output(const str& call_id, const str& kind, const str& data);

// 30: the media file thread has written a file (logged first).
void report_file_written(int32_t number, const str& text, const str& file_name);

// 31 and 32: an incoming INVITE held for authorisation, and a new incoming
// call.  SIP values are passed as their printed text.
struct incoming_call_report {
    int32_t port = 0;
    str call_id;     // 32
    str called_uri;  // P-Called-Party-ID URI, else the request URI
    str from;
    str to;
    str contact;                    // 32
    str diversion;                  // 32, opt.
    str trunk;                      // opt.
    str replaces;                   // 32, opt.
    int32_t codec = 0;              // 32
    str preferred_identity;         // opt.
    str asserted_identity;          // opt.
    str remote_party_id;            // opt.
    str registration;               // opt.
    str source;                     // "%s:%s:%d" transport, address, port
    str request;                    // 31
    ip_adr source_address;          // 31
    bool privacy = false;           // 32, written only when true
    bool auto_answer = false;       // 32, written only when true
    std::vector<str> history_info;  // 32, one item each
    str connection;
    str user_agent;  // 32, opt.
};
void report_authorise_call(const incoming_call_report& r);
void report_incoming_call(const incoming_call_report& r);

// 33: a REGISTER whose credentials the control half has yet to verify.
void report_check_registration(const str& call_id, const str& source, const str& from, const str& to,
                               const str& connection);
// 34: a SIP MESSAGE from a device.
void report_instant_message(const str& from, const str& to, const str& content_type, const str& body,
                            const str& subject, const str& registration);
// 42: the registrar removed a binding.
void report_registration_expired(const str& call_id);

// 43: a REGISTER or subscription creates or changes a binding.
struct register_request_report {
    ip_adr source;
    str transport;
    str from;
    str to;
    str call_id;
    uint32_t cseq = 0;
    str expiry;
    str route_and_contact;
    str event;
    str event_parameters;  // opt.
    str instance;          // opt.
    str web_address;       // opt.
    str user_agent;        // opt.
    str supported;         // opt.
    str proxy_require;     // opt.
    str body;              // opt.
    str connection;
    str mac;  // always written
};
void report_register_request(const register_request_report& r);
// 44: a REGISTER that only refreshes an unchanged binding.
void report_register_refresh(const str& call_id, uint32_t cseq, const str& expiry, const str& body,
                             const ip_adr& source, const str& transport);

// 50: the codec a call port settled on.
void report_codec(int32_t port, const str& codec);
// 80: a trunk's registration state or resolved addresses; status, detail and
// metrics opt., then one item per address in ascending order.
void report_trunk_status(int32_t trunk, const str& status, const str& detail, const str& metrics,
                         const std::set<str>& addresses);
// 83: the call port of a new outgoing dialog.
// A trunk's registration timed out on its outbound connection: the control
// half closes the trunk's connections (they belong to it) so that the next
// registration opens a new one.
void report_trunk_flow_lost(const str& trunk);
void report_leg_port(const str& call_id, const str& port);
// 85: progress of a fax on a call port, as a JSON object.
void report_fax_progress(int32_t port, const str& state, const str& page, const str& pages, const str& percent);

// 58: a SIP packet for the control half to send, as the printer's items.
// Every form writes the call port (only 0 to 1023), the domain (only when
// not 0) and the media port (only when positive) first, and counts the
// packet (`sip_packets_handed_over`).
// Through a known connection or push target; the push caller's name,
// number and Call-ID opt.
void send_sip_via_connection(int32_t domain, int32_t port, const str& key, const str& packet, const str& method,
                             int32_t media_port, bool trust, const str& push_call_id, const str& push_number,
                             const str& push_name);
// To an address over a transport ("udp", "tcp", "tls"); target host and
// connection name opt.
void send_sip_to_address(int32_t domain, int32_t port, const ip_adr& destination, const str& transport,
                         const str& packet, const str& method, int32_t media_port, bool trust, const str& target_host,
                         const str& connection_name);
// Back through the connection that brought a request, with its source.
void send_sip_via_ctrl(int32_t domain, int32_t port, const str& key, const ip_adr& destination, const str& packet,
                       const str& method, int32_t media_port, bool trust);
// Packets handed to the control half by the three forms above, since start
// (server half, under srv_run_mutex).
uint64_t sip_packets_handed_over();

// 67: keep the connection of the key open for at least the seconds.
void report_connection_timeout(const str& key, int32_t seconds);
// 35: a response to a MESSAGE request arrived.
void report_message_response(const str& call_id);
// 24: the DNS answer for a control-half client: the name as asked, the
// answer text, the record type text and the requester, all as they came.
void report_dns_answer(const str& name, const str& type, const str& answer, const str& requester);
// 82: a device subscribed to "ua-profile".
void report_device_subscription(const str& source, const str& mac, const str& vendor, const str& model,
                                const str& version);
