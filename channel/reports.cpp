// Server-to-control reports.
#include "channel/reports.h"

#include "channel/message.h"
#include "channel/queues.h"
#include "core/format.h"
#include "core/log.h"

namespace {
// One report under construction: the outer item of its type around the
// inner items.
struct items {
    explicit items(report_type type) { w.open(static_cast<int>(type)); }
    void text(int tag, const str& v) { w.text(tag, v); }
    void opt(int tag, const str& v) {
        if (!v.empty()) w.text(tag, v);
    }
    void number(int tag, int32_t v) { w.number(tag, v); }
    void positive(int tag, int32_t v) {
        if (v > 0) w.number(tag, v);
    }
    void unsigned_number(int tag, uint32_t v) { w.unsigned_number(tag, v); }
    void flag(int tag, bool v) { w.flag(tag, v); }
    void post() { out_post(w.take()); }
    msg_writer w;
};

// Item tags.
constexpr int t_address = 4, t_auto_answer = 5, t_attachment = 12, t_body = 15, t_port = 19, t_code = 25, t_status = 26,
              t_codec = 27, t_contact = 34, t_cseq = 36, t_diversion = 42, t_number = 43, t_digit = 46, t_duration = 48,
              t_event = 49, t_expiry = 50, t_reason = 51, t_file = 53, t_from = 57, t_has_sdp = 58, t_history = 62,
              t_preferred = 65, t_registration = 64, t_instance = 67, t_text = 73, t_kind = 74, t_method = 75,
              t_detail = 77, t_leg_port = 86, t_leg_call_id = 87, t_asserted = 93, t_event_parameters = 94,
              t_transport_port = 101, t_privacy = 103, t_proxy_require = 105, t_reason_word = 107, t_contact_one = 110,
              t_referred_by = 112, t_refer_to = 113, t_replaces = 116, t_comment = 117, t_remote_party = 122,
              t_call_id = 131, t_connection = 132, t_direction = 135, t_prefix = 139, t_subject = 140,
              t_supported = 142, t_to = 144, t_source = 145, t_trunk = 146, t_setting = 149, t_called = 150,
              t_mac = 153, t_user_agent = 154, t_web_address = 162, t_early_media = 170;
// Item 107 of message 3 is the transport list, 117 of message 18 the
// voice-quality report: same numbers, different meanings per message.
constexpr int t_transport_list = 107, t_quality = 117, t_metrics = 117;
// Items of message 58 (19 is the push Call-ID, 64 the call port, 101 the
// destination port, 146 the connection name there).
constexpr int t_push_number = 17, t_dns_requester = 11, t_sip_key = 66, t_source_text = 69, t_model = 79,
              t_push_name = 85, t_cseq_method = 88, t_dns_answer = 119, t_media_port = 126, t_trust = 127,
              t_target_host = 128, t_vendor = 160, t_version = 161;

uint64_t sip_packets_to_control = 0;

// The items every form of message 58 starts with.
void sip_packet_head(items& m, int32_t domain, int32_t port, int32_t media_port) {
    ++sip_packets_to_control;
    if (port >= 0 && port < 1024) m.number(t_registration, port);
    if (domain != 0) m.number(t_number, domain);
    m.positive(t_media_port, media_port);
}
}  // namespace

void report_admin_email(int32_t domain, const str& setting_name, const str& subject, const str& body,
                        const str& attachment) {
    items m(report_type::admin_email);
    m.text(t_setting, setting_name);
    m.number(t_number, domain);
    m.text(t_subject, subject);
    m.opt(t_body, body);
    m.opt(t_attachment, attachment);
    m.post();
}

void report_trust_address(const ip_adr& address, int32_t prefix_bits, int32_t transport_list, int32_t duration_s,
                          const str& comment) {
    items m(report_type::trust_address);
    m.text(t_address, address.address);
    m.number(t_prefix, prefix_bits);
    m.positive(t_transport_port, address.port);
    m.number(t_transport_list, transport_list);
    m.positive(t_duration, duration_s);
    m.opt(t_comment, comment);
    m.post();
}

void report_client_code(int32_t port, const str& code) {
    items m(report_type::client_code);
    m.number(t_port, port);
    m.text(t_code, code);
    m.post();
}

void report_dtmf(int32_t port, int32_t character) {
    items m(report_type::dtmf);
    m.number(t_port, port);
    m.text(t_digit, str(static_cast<char>(character), 1));
    m.post();
}

void report_port_erased(int32_t port) {
    items m(report_type::port_erased);
    m.number(t_port, port);
    m.post();
}

void report_audio_eof(int32_t port, const str& file_name) {
    items m(report_type::audio_eof);
    m.number(t_port, port);
    m.text(t_file, file_name);
    m.post();
}

void report_hangup(int32_t port, const str& reason, const str& quality_report) {
    items m(report_type::hangup);
    m.number(t_port, port);
    m.text(t_reason_word, reason);
    m.text(t_quality, quality_report);
    m.post();
}

void report_hold(int32_t port, const str& direction) {
    items m(report_type::hold);
    m.number(t_port, port);
    m.text(t_direction, direction);
    m.post();
}

void report_record_request(int32_t port, const str& value) {
    items m(report_type::record_request);
    m.number(t_port, port);
    m.text(t_direction, value);
    m.post();
}

void report_refer(int32_t port, const str& refer_to, const str& referred_by, const str& user_agent, uint32_t cseq) {
    items m(report_type::refer);
    m.unsigned_number(t_cseq, cseq);
    m.number(t_port, port);
    m.text(t_refer_to, refer_to);
    m.text(t_referred_by, referred_by);
    m.text(t_user_agent, user_agent);
    m.post();
}

void report_call_response(const call_response_report& r) {
    items m(report_type::call_response);
    m.number(t_port, r.port);
    m.unsigned_number(t_cseq, r.cseq);
    m.number(t_status, r.status);
    m.text(t_method, r.method);
    m.text(t_direction, r.direction);
    m.text(t_contact_one, r.contact);
    m.text(t_reason, r.reason);
    m.flag(t_has_sdp, r.has_sdp);
    m.text(t_early_media, r.early_media);
    m.text(t_body, r.response);
    m.text(t_user_agent, r.user_agent);
    m.post();
}

void report_file_written(int32_t number, const str& text, const str& file_name) {
    log_message(log_category::media, 8, "Media: File %s has been written", format_arg_str(file_name));
    items m(report_type::file_written);
    m.number(t_number, number);
    m.text(t_text, text);
    m.text(t_file, file_name);
    m.post();
}

void report_authorise_call(const incoming_call_report& r) {
    items m(report_type::authorise_call);
    m.number(t_port, r.port);
    m.text(t_from, r.from);
    m.text(t_to, r.to);
    m.text(t_called, r.called_uri);
    m.text(t_source, r.source);
    m.text(t_connection, r.connection);
    m.opt(t_trunk, r.trunk);
    m.opt(t_preferred, r.preferred_identity);
    m.opt(t_registration, r.registration);
    m.opt(t_asserted, r.asserted_identity);
    m.opt(t_remote_party, r.remote_party_id);
    m.text(t_body, r.request);
    m.text(t_address, r.source_address.address);
    m.number(t_transport_port, r.source_address.port);
    m.post();
}

void report_incoming_call(const incoming_call_report& r) {
    items m(report_type::incoming_call);
    m.number(t_port, r.port);
    m.text(t_call_id, r.call_id);
    m.text(t_from, r.from);
    m.text(t_to, r.to);
    m.text(t_contact, r.contact);
    m.text(t_called, r.called_uri);
    m.text(t_source, r.source);
    m.text(t_connection, r.connection);
    m.number(t_codec, r.codec);
    m.opt(t_trunk, r.trunk);
    m.opt(t_replaces, r.replaces);
    m.opt(t_preferred, r.preferred_identity);
    m.opt(t_registration, r.registration);
    if (r.privacy) m.flag(t_privacy, true);
    if (r.auto_answer) m.flag(t_auto_answer, true);
    m.opt(t_asserted, r.asserted_identity);
    m.opt(t_remote_party, r.remote_party_id);
    m.opt(t_diversion, r.diversion);
    m.opt(t_user_agent, r.user_agent);
    for (const str& entry : r.history_info) m.text(t_history, entry);
    m.post();
}

void report_check_registration(const str& call_id, const str& source, const str& from, const str& to,
                               const str& connection) {
    items m(report_type::check_registration);
    m.text(t_port, call_id);
    m.text(t_from, from);
    m.text(t_to, to);
    m.text(t_source, source);
    m.text(t_connection, connection);
    m.post();
}

void report_instant_message(const str& from, const str& to, const str& content_type, const str& body,
                            const str& subject, const str& registration) {
    items m(report_type::instant_message);
    m.text(t_from, from);
    m.text(t_to, to);
    m.text(t_setting, content_type);
    m.text(t_body, body);
    m.text(t_subject, subject);
    m.text(t_registration, registration);
    m.post();
}

void report_registration_expired(const str& call_id) {
    items m(report_type::registration_expired);
    m.text(t_port, call_id);
    m.post();
}

void report_register_request(const register_request_report& r) {
    items m(report_type::register_request);
    m.text(t_connection, r.connection);
    m.text(t_event, r.event);
    m.text(t_from, r.from);
    m.text(t_to, r.to);
    m.text(t_port, r.call_id);
    m.opt(t_event_parameters, r.event_parameters);
    m.unsigned_number(t_cseq, r.cseq);
    m.text(t_expiry, r.expiry);
    m.text(t_contact, r.route_and_contact);
    m.text(t_address, r.source.address);
    m.number(t_transport_port, r.source.port);
    m.text(t_source, r.transport);
    m.opt(t_instance, r.instance);
    m.opt(t_web_address, r.web_address);
    m.opt(t_user_agent, r.user_agent);
    m.opt(t_supported, r.supported);
    m.opt(t_proxy_require, r.proxy_require);
    m.opt(t_body, r.body);
    m.text(t_mac, r.mac);
    m.post();
}

void report_register_refresh(const str& call_id, uint32_t cseq, const str& expiry, const str& body,
                             const ip_adr& source, const str& transport) {
    items m(report_type::register_refresh);
    m.text(t_port, call_id);
    m.unsigned_number(t_cseq, cseq);
    m.text(t_expiry, expiry);
    m.text(t_body, body);
    m.text(t_address, source.address);
    m.number(t_transport_port, source.port);
    m.text(t_source, transport);
    m.post();
}

void report_dtls_output(const str& call_id, const str& kind, const str& data) {
    items m(report_type::dtls_output);
    m.text(t_port, call_id);
    m.text(t_kind, kind);
    m.text(t_text, data);
    m.post();
}

void report_codec(int32_t port, const str& codec) {
    items m(report_type::codec);
    m.number(t_port, port);
    m.text(t_codec, codec);
    m.post();
}

void report_trunk_status(int32_t trunk, const str& status, const str& detail, const str& metrics,
                         const std::set<str>& addresses) {
    items m(report_type::trunk_status);
    m.number(t_trunk, trunk);
    m.opt(t_text, status);
    m.opt(t_detail, detail);
    m.opt(t_metrics, metrics);
    for (const str& a : addresses) m.text(t_address, a);
    m.post();
}

void report_leg_port(const str& call_id, const str& port) {
    items m(report_type::leg_port);
    m.text(t_leg_call_id, call_id);
    m.text(t_leg_port, port);
    m.post();
}

void report_fax_progress(int32_t port, const str& state, const str& page, const str& pages, const str& percent) {
    items m(report_type::fax_progress);
    m.number(t_port, port);
    m.text(t_body, str("{\"state\":%j,\"page\":%j,\"pages\":%j,\"percent\":%j}", format_arg_str(state),
                       format_arg_str(page), format_arg_str(pages), format_arg_str(percent)));
    m.post();
}

void send_sip_via_connection(int32_t domain, int32_t port, const str& key, const str& packet, const str& method,
                             int32_t media_port, bool trust, const str& push_call_id, const str& push_number,
                             const str& push_name) {
    items m(report_type::sip_packet);
    sip_packet_head(m, domain, port, media_port);
    m.text(t_sip_key, key);
    m.text(t_text, packet);
    m.text(t_cseq_method, method);
    if (trust) m.text(t_trust, str("true"));
    m.opt(t_push_name, push_name);
    m.opt(t_push_number, push_number);
    m.opt(t_port, push_call_id);
    m.post();
}

void send_sip_to_address(int32_t domain, int32_t port, const ip_adr& destination, const str& transport,
                         const str& packet, const str& method, int32_t media_port, bool trust, const str& target_host,
                         const str& connection_name) {
    items m(report_type::sip_packet);
    sip_packet_head(m, domain, port, media_port);
    m.text(t_address, destination.address);
    m.number(t_transport_port, destination.port);
    m.text(t_source, transport);
    m.text(t_text, packet);
    m.text(t_cseq_method, method);
    m.opt(t_target_host, target_host);
    if (trust) m.text(t_trust, str("true"));
    m.opt(t_trunk, connection_name);
    m.post();
}

void send_sip_via_ctrl(int32_t domain, int32_t port, const str& key, const ip_adr& destination, const str& packet,
                       const str& method, int32_t media_port, bool trust) {
    items m(report_type::sip_packet);
    sip_packet_head(m, domain, port, media_port);
    m.text(t_sip_key, key);
    m.text(t_address, destination.address);
    m.number(t_transport_port, destination.port);
    m.text(t_text, packet);
    m.text(t_cseq_method, method);
    if (trust) m.text(t_trust, str("true"));
    m.post();
}

uint64_t sip_packets_handed_over() { return sip_packets_to_control; }

void report_connection_timeout(const str& key, int32_t seconds) {
    items m(report_type::connection_timeout);
    m.text(t_sip_key, key);
    m.number(t_duration, seconds);
    m.post();
}

void report_message_response(const str& call_id) {
    items m(report_type::message_response);
    m.text(t_port, call_id);
    m.post();
}

void report_dns_answer(const str& name, const str& type, const str& answer, const str& requester) {
    items m(report_type::dns_answer);
    m.text(t_address, name);
    m.text(t_dns_answer, answer);
    m.text(t_setting, type);
    m.text(t_dns_requester, requester);
    m.post();
}

void report_device_subscription(const str& source, const str& mac, const str& vendor, const str& model,
                                const str& version) {
    items m(report_type::device_subscription);
    m.text(t_address, mac);
    m.text(t_source_text, source);
    m.text(t_vendor, vendor);
    m.text(t_model, model);
    m.text(t_version, version);
    m.post();
}
