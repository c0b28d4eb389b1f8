// Server-to-control reports.
#include "channel/reports.h"

#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "core/format.h"
#include "core/log.h"

namespace {
// One report under construction: the outer item of its type around the
// inner items.
struct items {
    // The outer item is opened at once, so everything written afterwards lands inside it, in the
    // order of the calls.
    explicit items(report_type type) { w.open(type); }
    // With room for `capacity` bytes from the start: a report that carries a
    // packet is written without growing.
    items(report_type type, int capacity) : w(capacity) { w.open(type); }
    // Writes the item even for an empty value, so the receiver finds it present but empty. Use
    // `opt` where an empty value should leave no item at all.
    void text(msg_tag::tag tag, const str& v) { w.text(tag, v); }
    void opt(msg_tag::tag tag, const str& v) {
        if (!v.empty()) w.text(tag, v);
    }
    void number(msg_tag::tag tag, int32_t v) { w.number(tag, v); }
    // Leaves out 0 and negative values, so a port of 5060 is written and a port of 0 leaves no
    // item. Where 0 has to reach the receiver, `number` is the one to use.
    void positive(msg_tag::tag tag, int32_t v) {
        if (v > 0) w.number(tag, v);
    }
    // For values that use the full 32 bits, such as a CSeq: 3000000000 would turn negative if it
    // went through `number`.
    void unsigned_number(msg_tag::tag tag, uint32_t v) { w.unsigned_number(tag, v); }
    void flag(msg_tag::tag tag, bool v) { w.flag(tag, v); }
    // Must come last and once per report: it takes the finished text out of the writer, and until
    // then nothing has reached the queue. Returning from a report function before this call sends
    // nothing.
    void post() { out_post(w.take()); }
    msg_writer w;
};

// A plain integer without a lock or atomic access. It changes while a report is being built, which
// `out_post` expects to happen under the server half's run mutex, so that mutex is what protects
// it.
uint64_t sip_packets_to_control = 0;

// The items every form of message 58 starts with.
void sip_packet_head(items& m, int32_t domain, int32_t port, int32_t media_port) {
    // Counted here because each of the three send functions calls this once per packet; a new form
    // of the message must call it too, or its packets go uncounted.
    ++sip_packets_to_control;
    // The port travels in the registration item, since the port item of this message is used for
    // the push call id. Only 0 to 1023 is written: 0 and 1023 go out, -1 and 1024 leave the item
    // out.
    if (port >= 0 && port < 1024) m.number(msg_tag::registration, port);
    // Only 0 means that there is no domain to send; a negative number would still be written.
    if (domain != 0) m.number(msg_tag::number, domain);
    m.positive(msg_tag::media_port, media_port);
}
}  // namespace

void report_admin_email(int32_t domain, const str& setting_name, const str& subject, const str& body,
                        const str& attachment) {
    items m(report_type::admin_email);
    m.text(msg_tag::setting, setting_name);
    m.number(msg_tag::number, domain);
    m.text(msg_tag::subject, subject);
    // Body and attachment are left out when empty, while the setting name, domain and subject are
    // present in every such report.
    m.opt(msg_tag::body, body);
    m.opt(msg_tag::attachment, attachment);
    m.post();
}

void report_trust_address(const ip_adr& address, int32_t prefix_bits, int32_t transport_list, int32_t duration_s,
                          const str& comment) {
    items m(report_type::trust_address);
    m.text(msg_tag::address, address.address);
    // Written even at 0, because a prefix of 0 bits is a value of its own; the port and duration
    // are instead left out at 0.
    m.number(msg_tag::prefix, prefix_bits);
    m.positive(msg_tag::transport_port, address.port);
    m.number(msg_tag::transport_list, transport_list);
    m.positive(msg_tag::duration, duration_s);
    m.opt(msg_tag::comment, comment);
    m.post();
}

// Takes the same address, port and transport list items as `report_trust_address`, but has no
// prefix or duration.
void report_failed_digest_answer(const ip_adr& source, int32_t transport_list, const str& description) {
    items m(report_type::failed_digest);
    m.text(msg_tag::address, source.address);
    m.positive(msg_tag::transport_port, source.port);
    m.number(msg_tag::transport_list, transport_list);
    m.opt(msg_tag::comment, description);
    m.post();
}

// Carries only where the answer came from. There is no transport list here, unlike in the failed
// case.
void report_proven_digest_answer(const ip_adr& source) {
    items m(report_type::proven_digest);
    m.text(msg_tag::address, source.address);
    m.positive(msg_tag::transport_port, source.port);
    m.post();
}

void report_client_code(int32_t port, const str& code) {
    items m(report_type::client_code);
    m.number(msg_tag::port, port);
    m.text(msg_tag::code, code);
    m.post();
}

void report_dtmf(int32_t port, int32_t character) {
    items m(report_type::dtmf);
    m.number(msg_tag::port, port);
    // The number is a character code and is sent as that one character: 49 goes out as "1" and 35
    // as "#", not as the decimal text.
    m.text(msg_tag::digit, str(static_cast<char>(character), 1));
    m.post();
}

void report_port_erased(int32_t port) {
    items m(report_type::port_erased);
    m.number(msg_tag::port, port);
    m.post();
}

void report_audio_eof(int32_t port, const str& file_name) {
    items m(report_type::audio_eof);
    m.number(msg_tag::port, port);
    m.text(msg_tag::file, file_name);
    m.post();
}

void report_hangup(int32_t port, const str& reason, const str& quality_report) {
    items m(report_type::hangup);
    m.number(msg_tag::port, port);
    m.text(msg_tag::reason_word, reason);
    // Written even when empty, so a hangup with a port number has its quality item whether or not
    // there is anything to report.
    m.text(msg_tag::quality, quality_report);
    m.post();
}

// Uses the hangup report for a leg known only by a text reference. The port item then holds that
// reference instead of a number, and there is no quality item, so the control half must not assume
// a numeric port in this report type.
void report_leg_gone(const str& reference) {
    items m(report_type::hangup);
    m.text(msg_tag::port, reference);
    m.text(msg_tag::reason_word, str("nomedia"));
    m.post();
}

void report_hold(int32_t port, const str& direction) {
    items m(report_type::hold);
    m.number(msg_tag::port, port);
    m.text(msg_tag::direction, direction);
    m.post();
}

void report_record_request(int32_t port, const str& value) {
    items m(report_type::record_request);
    m.number(msg_tag::port, port);
    // The requested value travels in the direction item, the same one that `report_hold` uses; the
    // report type tells them apart.
    m.text(msg_tag::direction, value);
    m.post();
}

void report_refer(int32_t port, const str& refer_to, const str& referred_by, const str& user_agent, uint32_t cseq) {
    items m(report_type::refer);
    // The CSeq identifies the REFER request within its dialog, so it must survive the queue
    // unchanged, including values above 2147483647.
    m.unsigned_number(msg_tag::cseq, cseq);
    m.number(msg_tag::port, port);
    m.text(msg_tag::refer_to, refer_to);
    m.text(msg_tag::referred_by, referred_by);
    m.text(msg_tag::user_agent, user_agent);
    m.post();
}

void report_call_response(const call_response_report& r) {
    // The response and contact are counted in full and the remaining items share the 256 bytes: a
    // response of 900 and a contact of 60 reserve 1216. If another long field is added to the
    // report, add its length here as well.
    items m(report_type::call_response, r.response.length() + r.contact.length() + 256);
    m.number(msg_tag::port, r.port);
    m.unsigned_number(msg_tag::cseq, r.cseq);
    m.number(msg_tag::status, r.status);
    m.text(msg_tag::method, r.method);
    m.text(msg_tag::direction, r.direction);
    m.text(msg_tag::contact_one, r.contact);
    m.text(msg_tag::reason, r.reason);
    // Written in both states, so the receiver can read a plain yes or no; the flags of
    // `report_incoming_call` are left out when false.
    m.flag(msg_tag::has_sdp, r.has_sdp);
    m.text(msg_tag::early_media, r.early_media);
    m.text(msg_tag::body, r.response);
    m.text(msg_tag::user_agent, r.user_agent);
    m.post();
}

void report_file_written(int32_t number, const str& text, const str& file_name) {
    // Logged on the reporting thread before the report is queued, so the log line can appear well
    // before the control half handles the report.
    log_message(log_category::media, 8, "Media: File %s has been written", format_arg_str(file_name));
    items m(report_type::file_written);
    m.number(msg_tag::number, number);
    m.text(msg_tag::text, text);
    m.text(msg_tag::file, file_name);
    m.post();
}

// Shares its input type with `report_incoming_call` but sends a different selection: the whole
// request and the source address go along, while the call id, contact, codec and history do not. A
// field added to the type reaches neither report until it is written there.
void report_authorise_call(const incoming_call_report& r) {
    items m(report_type::authorise_call);
    m.number(msg_tag::port, r.port);
    m.text(msg_tag::from, r.from);
    m.text(msg_tag::to, r.to);
    m.text(msg_tag::called, r.called_uri);
    m.text(msg_tag::source, r.source);
    m.text(msg_tag::connection, r.connection);
    m.opt(msg_tag::trunk, r.trunk);
    m.opt(msg_tag::preferred, r.preferred_identity);
    m.opt(msg_tag::registration, r.registration);
    m.opt(msg_tag::asserted, r.asserted_identity);
    m.opt(msg_tag::remote_party, r.remote_party_id);
    m.text(msg_tag::body, r.request);
    m.text(msg_tag::address, r.source_address.address);
    // Written with `number`, so the port item is present even at 0, unlike in the digest reports.
    m.number(msg_tag::transport_port, r.source_address.port);
    m.post();
}

void report_incoming_call(const incoming_call_report& r) {
    items m(report_type::incoming_call);
    m.number(msg_tag::port, r.port);
    m.text(msg_tag::call_id, r.call_id);
    m.text(msg_tag::from, r.from);
    m.text(msg_tag::to, r.to);
    m.text(msg_tag::contact, r.contact);
    m.text(msg_tag::called, r.called_uri);
    m.text(msg_tag::source, r.source);
    m.text(msg_tag::connection, r.connection);
    // A number here, whereas `report_codec` puts text into the same item; readers must go by the
    // report type.
    m.number(msg_tag::codec, r.codec);
    m.opt(msg_tag::trunk, r.trunk);
    m.opt(msg_tag::replaces, r.replaces);
    m.opt(msg_tag::preferred, r.preferred_identity);
    m.opt(msg_tag::registration, r.registration);
    // Sent only when set, so a missing item means false. The same holds for the next flag.
    if (r.privacy) m.flag(msg_tag::privacy, true);
    if (r.auto_answer) m.flag(msg_tag::auto_answer, true);
    m.opt(msg_tag::asserted, r.asserted_identity);
    m.opt(msg_tag::remote_party, r.remote_party_id);
    m.opt(msg_tag::diversion, r.diversion);
    m.opt(msg_tag::user_agent, r.user_agent);
    // One item with the same tag for each entry, in list order. The reader has to collect all of
    // them, as a lookup of a single item would lose the rest; an empty list writes none.
    for (const str& entry : r.history_info) m.text(msg_tag::history, entry);
    m.post();
}

void report_check_registration(const str& call_id, const str& source, const str& from, const str& to,
                               const str& connection) {
    items m(report_type::check_registration);
    // The port item holds the call id, which is text. The registration reports below use it the
    // same way.
    m.text(msg_tag::port, call_id);
    m.text(msg_tag::from, from);
    m.text(msg_tag::to, to);
    m.text(msg_tag::source, source);
    m.text(msg_tag::connection, connection);
    m.post();
}

void report_instant_message(const str& from, const str& to, const str& content_type, const str& body,
                            const str& subject, const str& registration) {
    items m(report_type::instant_message);
    m.text(msg_tag::from, from);
    m.text(msg_tag::to, to);
    // The content type travels in the setting item. Every item of this report is written even when
    // empty, so an absent subject arrives as an empty one.
    m.text(msg_tag::setting, content_type);
    m.text(msg_tag::body, body);
    m.text(msg_tag::subject, subject);
    m.text(msg_tag::registration, registration);
    m.post();
}

void report_registration_expired(const str& call_id) {
    items m(report_type::registration_expired);
    m.text(msg_tag::port, call_id);
    m.post();
}

void report_register_request(const register_request_report& r) {
    items m(report_type::register_request);
    m.text(msg_tag::connection, r.connection);
    m.text(msg_tag::event, r.event);
    m.text(msg_tag::from, r.from);
    m.text(msg_tag::to, r.to);
    // The call id comes as the port item, as in `report_register_refresh` and
    // `report_registration_expired`, so that all three name a registration in the same way.
    m.text(msg_tag::port, r.call_id);
    m.opt(msg_tag::event_parameters, r.event_parameters);
    m.unsigned_number(msg_tag::cseq, r.cseq);
    m.text(msg_tag::expiry, r.expiry);
    // The contact item holds the route and contact together as one prepared text, not the bare
    // contact.
    m.text(msg_tag::contact, r.route_and_contact);
    m.text(msg_tag::address, r.source.address);
    m.number(msg_tag::transport_port, r.source.port);
    // The source item names the transport here; the network address and port have items of their
    // own just above.
    m.text(msg_tag::source, r.transport);
    m.opt(msg_tag::instance, r.instance);
    m.opt(msg_tag::web_address, r.web_address);
    m.opt(msg_tag::user_agent, r.user_agent);
    m.opt(msg_tag::supported, r.supported);
    m.opt(msg_tag::proxy_require, r.proxy_require);
    m.opt(msg_tag::body, r.body);
    m.text(msg_tag::mac, r.mac);
    m.post();
}

// A shorter form of `report_register_request` without the from, to, contact or device items. The
// receiver therefore has to find what it needs of them through the call id.
void report_register_refresh(const str& call_id, uint32_t cseq, const str& expiry, const str& body,
                             const ip_adr& source, const str& transport) {
    items m(report_type::register_refresh);
    m.text(msg_tag::port, call_id);
    m.unsigned_number(msg_tag::cseq, cseq);
    m.text(msg_tag::expiry, expiry);
    // Written even when empty, while the full register report leaves an empty body out.
    m.text(msg_tag::body, body);
    m.text(msg_tag::address, source.address);
    m.number(msg_tag::transport_port, source.port);
    m.text(msg_tag::source, transport);
    m.post();
}

void report_dtls_output(const str& call_id, const str& kind, const str& data) {
    items m(report_type::dtls_output);
    m.text(msg_tag::port, call_id);
    m.text(msg_tag::kind, kind);
    // The data goes into the text item and `kind` says what it is, so the receiver needs both to
    // use it.
    m.text(msg_tag::text, data);
    m.post();
}

void report_codec(int32_t port, const str& codec) {
    items m(report_type::codec);
    m.number(msg_tag::port, port);
    m.text(msg_tag::codec, codec);
    m.post();
}

void report_trunk_status(int32_t trunk, const str& status, const str& detail, const str& metrics,
                         const std::set<str>& addresses) {
    items m(report_type::trunk_status);
    m.number(msg_tag::trunk, trunk);
    // The three texts are optional: with all of them empty and no addresses, the report holds just
    // the trunk number.
    m.opt(msg_tag::text, status);
    m.opt(msg_tag::detail, detail);
    m.opt(msg_tag::metrics, metrics);
    // One item per address, in the order of the set and without duplicates. An empty set writes no
    // item, so the report cannot tell "no addresses" from "addresses not given".
    for (const str& a : addresses) m.text(msg_tag::address, a);
    m.post();
}

void report_trunk_flow_lost(const str& trunk) {
    items m(report_type::trunk_flow_lost);
    // Text here but a number in `report_trunk_status`, though both use the trunk item.
    m.text(msg_tag::trunk, trunk);
    m.post();
}

// Links a call id to a port with two tags of its own; the usual port item is not present in this
// report.
void report_leg_port(const str& call_id, const str& port) {
    items m(report_type::leg_port);
    m.text(msg_tag::leg_call_id, call_id);
    m.text(msg_tag::leg_port, port);
    m.post();
}

void report_fax_progress(int32_t port, const str& state, const str& page, const str& pages, const str& percent) {
    items m(report_type::fax_progress);
    m.number(msg_tag::port, port);
    // All four members are always in the object, even for empty strings. The template sets no
    // quotes around `%j`, leaving the writing of each value to the formatter, and the page numbers
    // and percentage are passed as strings too.
    m.text(msg_tag::body, str("{\"state\":%j,\"page\":%j,\"pages\":%j,\"percent\":%j}", format_arg_str(state),
                              format_arg_str(page), format_arg_str(pages), format_arg_str(percent)));
    m.post();
}

// The form for a packet whose way out is named by a connection key. It has no address, port or
// transport item, which distinguishes it from the two forms below.
void send_sip_via_connection(int32_t domain, int32_t port, const str& key, const str& packet, const str& method,
                             int32_t media_port, bool trust, const str& push_call_id, const str& push_number,
                             const str& push_name) {
    // The packet is by far the largest part and 128 bytes are added for the rest: a packet of 1300
    // bytes reserves 1428.
    items m(report_type::sip_packet, packet.length() + 128);
    sip_packet_head(m, domain, port, media_port);
    m.text(msg_tag::key, key);
    m.text(msg_tag::text, packet);
    m.text(msg_tag::cseq_method, method);
    // Trust is the text "true" or no item at all, not a flag with two states; the other two forms
    // do the same.
    if (trust) m.text(msg_tag::trust, str("true"));
    m.opt(msg_tag::push_name, push_name);
    m.opt(msg_tag::push_number, push_number);
    // The port item carries the push call id. The `port` argument has already gone out in the
    // registration item, so the two must not be swapped.
    m.opt(msg_tag::port, push_call_id);
    m.post();
}

// The form for a packet sent by destination: address, port and transport take the place of the
// key.
void send_sip_to_address(int32_t domain, int32_t port, const ip_adr& destination, const str& transport,
                         const str& packet, const str& method, int32_t media_port, bool trust, const str& target_host,
                         const str& connection_name) {
    items m(report_type::sip_packet, packet.length() + 128);
    sip_packet_head(m, domain, port, media_port);
    m.text(msg_tag::address, destination.address);
    m.number(msg_tag::transport_port, destination.port);
    m.text(msg_tag::source, transport);
    m.text(msg_tag::text, packet);
    m.text(msg_tag::cseq_method, method);
    m.opt(msg_tag::target_host, target_host);
    if (trust) m.text(msg_tag::trust, str("true"));
    // The name of the connection travels in the trunk item, and only when there is one.
    m.opt(msg_tag::trunk, connection_name);
    m.post();
}

// Carries both a key and a destination address, but no transport item. Code that tells the forms
// apart must therefore look at more than the presence of a key.
void send_sip_via_ctrl(int32_t domain, int32_t port, const str& key, const ip_adr& destination, const str& packet,
                       const str& method, int32_t media_port, bool trust) {
    items m(report_type::sip_packet, packet.length() + 128);
    sip_packet_head(m, domain, port, media_port);
    m.text(msg_tag::key, key);
    m.text(msg_tag::address, destination.address);
    m.number(msg_tag::transport_port, destination.port);
    m.text(msg_tag::text, packet);
    m.text(msg_tag::cseq_method, method);
    if (trust) m.text(msg_tag::trust, str("true"));
    m.post();
}

// Counts packets for which a report was begun, not those the control half has already taken off
// the queue. It only grows, so a rate comes from the difference of two readings.
uint64_t sip_packets_handed_over() { return sip_packets_to_control; }

void report_connection_timeout(const str& key, int32_t seconds) {
    items m(report_type::connection_timeout);
    m.text(msg_tag::key, key);
    // Written for any value, 0 included, unlike the duration in `report_trust_address`, which is
    // left out at 0.
    m.number(msg_tag::duration, seconds);
    m.post();
}

void report_message_response(const str& call_id) {
    items m(report_type::message_response);
    m.text(msg_tag::port, call_id);
    m.post();
}

void report_dns_answer(const str& name, const str& type, const str& answer, const str& requester) {
    items m(report_type::dns_answer);
    m.text(msg_tag::address, name);
    // Written even when empty, so a lookup without a result still produces a report that names its
    // requester.
    m.text(msg_tag::dns_answer, answer);
    m.text(msg_tag::setting, type);
    m.text(msg_tag::dns_requester, requester);
    m.post();
}

void report_device_subscription(const str& source, const str& mac, const str& vendor, const str& model,
                                const str& version) {
    items m(report_type::device_subscription);
    // The address item holds the MAC, not a network address; where the subscription came from goes
    // into the source text item below.
    m.text(msg_tag::address, mac);
    m.text(msg_tag::source_text, source);
    m.text(msg_tag::vendor, vendor);
    m.text(msg_tag::model, model);
    m.text(msg_tag::version, version);
    m.post();
}
