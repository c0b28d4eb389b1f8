// The server commands that create and drive the SIP dialogs of the call
// ports: 78 starts an outgoing dialog, 65 moves a dialog to a new state,
// 64 releases the INVITEs held for the caller's authorisation (or, when
// the control half refused the caller, answers them 403 and frees the
// port), and the small commands adjust one aspect of a port (63 codecs, 37 credentials,
// 62 caller-ID, 84 connection).
//
// Commands name a port by its call-port reference (`lookup_index`), 84 by
// its plain index.  Items from the control half are read with the channel's
// readers; a missing item reads as empty, 0 or false.  Server timer thread,
// under srv_run_mutex.
#include "media/dialog_commands.h"

#include "channel/credential_pairs.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/reports.h"
#include "channel/server_settings.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/random.h"
#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"
#include "media/dialog_lookups.h"
#include "media/rtp_sending.h"

namespace {

call_port* port_of(const msg_fields& f) {
    int32_t i = lookup_index(f.text(msg_tag::port));
    return valid_port_index(i) ? &call_ports[static_cast<size_t>(i)] : nullptr;
}

// The route list of command 78: name-addr or URI values separated by
// commas outside double quotes and angle brackets; empty entries skipped.
std::vector<name_addr> route_list(const str& text) {
    std::vector<name_addr> routes;
    split_name_addr_values(text, routes);
    return routes;
}

// A name-addr of display name and URI only, with the tag given.
name_addr party(const str& text, const str& tag) {
    name_addr given(text);
    name_addr out = name_addr::from_uri(given.uri());
    if (!given.display_name().empty()) out.set_display_name(given.display_name());
    if (!tag.empty()) out.set_tag(tag);
    return out;
}

// The other port of a call (item 90): its proxy mode and received SDP.
int32_t other_port(const msg_fields& f) {
    if (!f.has(msg_tag::other_port)) return -1;
    int32_t i = f.to_int(msg_tag::other_port);
    return valid_port_index(i) ? i : -1;
}

}  // namespace

void soap_start_dialog_set(const str& payload) {
    srv_run_mutex.must_own("soap_start_dialog_set", 1);
    msg_fields f(payload);
    str dialog_call_id = f.text(msg_tag::port);
    int32_t domain = f.to_int(msg_tag::domain);
    str tag(random_int() & 0x7FFFFFFF, 0);
    int32_t index = allocate_call_port(dialog_call_id, tag);
    if (!valid_port_index(index)) {
        log_message(log_category::general, 5, "Cannot allocate Call-ID %s", format_arg_str(dialog_call_id));
        if (domain > 0)
            log_domain_message_lazy(log_category::general, 5, domain,
                                    [&] { return str("Cannot allocate Call-ID %s", format_arg_str(dialog_call_id)); });
        return;
    }
    report_leg_port(dialog_call_id, str(index, 0));
    call_port& p = call_ports[static_cast<size_t>(index)];
    p.prepare_dialog(dialog_call_id);
    p.set_max_duration(f.to_int(msg_tag::max_duration));
    p.domain = static_cast<uint32_t>(domain);
    p.contact_text = f.text(msg_tag::connection);
    p.claimed = true;
    p.set_play_file(str(), false);
    p.recordings.clear();
    p.set_conference(0);
    p.play_loop = false;
    p.play_report_end = false;
    p.set_trunk(f.text(msg_tag::trunk));
    dialog_trunk t;
    if (find_dialog_trunk(p.trunk, t, "soap_start_dialog_set") && t.ice)
        p.crypto_suite = str("AES_CM_128_HMAC_SHA1_80");
    p.set_srtp_required(f.flag_nocase(msg_tag::trust));
    p.ringtone = f.text(msg_tag::ringtone);
    p.hdr_diversion = f.text(msg_tag::diversion);
    p.extra_invite_headers = f.all(msg_tag::history);
    p.hdr_geolocation = f.text(msg_tag::geolocation);
    p.hdr_spam_score = f.text(msg_tag::spam_score);
    p.set_codecs(f.text(msg_tag::codec), f.flag_nocase(msg_tag::codec_lock), f.text(msg_tag::dtmf_mode),
                 f.has(msg_tag::codec_limit) ? f.to_int(msg_tag::codec_limit) : 256);
    int32_t other = other_port(f);
    if (other >= 0) {
        call_port& o = call_ports[static_cast<size_t>(other)];
        p.store_codec_match_port(other);
        p.proxy_mode = o.proxy_mode;
        p.remote_sdp_text = o.remote_sdp_text;
        if (!p.trunk.empty() && !o.trunk.empty() && !f.flag_nocase(msg_tag::no_in_reply_to))
            p.hdr_in_reply_to = o.call_id;
    }
    make_credential_pairs(f, p.inbound_credentials);
    p.follow_redirect = f.flag_nocase(msg_tag::follow_redirect);
    p.pcap_start(f.to_int(msg_tag::capture_id), f.text(msg_tag::file_prefix));

    // Paging: multicast RTP at once, no SIP.
    str multicast = f.text(msg_tag::multicast_target);
    if (!multicast.empty()) {
        if (multicast.field(0, ':') != "ip") return;
        str host = multicast.field(1, ':');
        int32_t rtp = multicast.field(2, ':').to_int();
        int32_t payload_type = multicast.field(3, ':').to_int();
        p.sdp_media_adr = ip_adr::from_bytes(parse_ip_address(host), rtp);
        p.rtp_dest = p.sdp_media_adr;
        p.set_codec(codec_for_payload_type(payload_type));
        // No SDP names the payload type: the sender takes it from here.
        add_payload_mapping(p.payload_maps, payload_type, p.codec);
        p.clear_srtp();
        p.multicast = true;
        p.use_ipv4 = false;
        p.use_ipv6 = false;
        p.remote_party = name_addr(f.text(msg_tag::to));
        start_sending(p);
        int32_t idle = srv_read_registry(setting_timeout_conference).to_int();
        p.set_rtp_timeout(idle < 10 ? 10 : idle);
        return;
    }

    std::vector<name_addr> routes = route_list(f.text(msg_tag::called));
    str next_hop = f.text(msg_tag::next_hop);
    if (!next_hop.empty() && sip_uri(next_hop).has_parameter(str("lr")))
        routes.emplace_back(str("<") + next_hop + str(">"));
    if (routes.empty()) return;
    p.local_party = party(f.text(msg_tag::from), tag);
    p.remote_party = party(f.text(msg_tag::to), str());
    p.hdr_p_preferred_identity = f.text(msg_tag::preferred_identity);
    p.hdr_p_asserted_identity = f.text(msg_tag::asserted);
    p.hdr_remote_party_id = f.text(msg_tag::remote_party);
    p.hdr_privacy = f.text(msg_tag::privacy);
    p.hdr_p_charging_vector = f.text(msg_tag::charging_vector);
    p.hdr_referred_by = f.text(msg_tag::referred_by);
    p.custom_headers = f.text(msg_tag::header_lines);
    p.set_initial_route(routes, next_hop, f.text(msg_tag::registration_call_id));
    p.hdr_identity = f.text(msg_tag::identity);
    p.date_time = f.to_unsigned(msg_tag::identity_time);
    p.set_state_code(100, str("Trying"));
    start_sending(p);
}

void soap_dialog_state_set(const str& payload) {
    srv_run_mutex.must_own("soap_dialog_state_set", 1);
    msg_fields f(payload);
    str reference = f.text(msg_tag::port);
    int32_t status = f.to_int(msg_tag::state_code);
    int32_t index = lookup_index(reference);
    if (!valid_port_index(index)) {
        if (status < 300) {
            log_message(log_category::general, 5, "Not setting dialog state of non-existing call port (call-id=%s)",
                        format_arg_str(reference));
        } else if (status >= 400) {
            log_message(log_category::general, 7, "Call leg already terminated (call-id=%s, code=%d)",
                        format_arg_str(reference), format_arg_int(status));
            report_leg_gone(reference);
        }
        return;
    }
    call_port& p = call_ports[static_cast<size_t>(index)];
    int32_t other = other_port(f);
    if (other >= 0) {
        p.proxy_mode = call_ports[static_cast<size_t>(other)].proxy_mode;
        p.remote_sdp_text = call_ports[static_cast<size_t>(other)].remote_sdp_text;
    }
    if (!p.route_set.empty()) {
        p.set_max_duration(f.has(msg_tag::max_duration) ? f.to_int(msg_tag::max_duration) : 600);
        p.claimed = true;
        p.set_play_file(f.text(msg_tag::play_list), f.flag_nocase(msg_tag::option));
        // A room's key is "-" and its account id: the number is read signed,
        // as the conference commands read it, or those ports would never
        // meet in a mixer.
        p.set_conference(static_cast<uint32_t>(f.text(msg_tag::join_conference).to_int()));
        p.play_loop = f.flag_nocase(msg_tag::loop);
        p.play_report_end = f.flag_nocase(msg_tag::report_end);
        if (f.has(msg_tag::ring_no_early_media)) p.early_media = f.flag_nocase(msg_tag::ring_no_early_media);
        p.set_state_code(status, f.text(msg_tag::state_reason));
        p.conference_talk = f.flag_nocase(msg_tag::chair);
        start_sending(p);
        if (f.has(msg_tag::capture_id)) p.pcap_start(f.to_int(msg_tag::capture_id), f.text(msg_tag::file_prefix));
        return;
    }
    if (status >= 300) {
        report_hangup(index, str("bye"), str());
        erase_call_port(index);
    }
}

void soap_release_held_invites(const str& payload) {
    msg_fields f(payload);
    call_port* p = port_of(f);
    if (!p) return;
    // A refused caller's INVITEs are not replayed: replaying them without
    // credentials or trusted addresses would let the call go on unchecked.
    // The final answer goes through the port's hang-up, which also frees
    // the port (whatever connection, WebSocket too, carried the INVITE).
    if (f.has(msg_tag::accepted) && !f.flag_nocase(msg_tag::accepted)) {
        log_message(log_category::sip, 4, "Port %d: Caller refused, answering 403", format_arg_int(p->index));
        p->held_invites.clear();
        p->set_state_code(403, str("Forbidden"));
        return;
    }
    p->allowed_addresses = f.text(msg_tag::networks);
    p->inbound_realm = f.text(msg_tag::realm);
    make_credential_pairs(f, p->inbound_credentials);
    p->auth_cancel = f.flag_nocase(msg_tag::auth_cancel);
    p->auth_bye = f.flag_nocase(msg_tag::auth_bye);
    p->auth_after_invite = f.flag_nocase(msg_tag::auth_after_invite);
    p->caller_authorised = true;
    if (!f.flag_nocase(msg_tag::trunk)) p->set_trunk(str());
    p->domain = static_cast<uint32_t>(f.to_int(msg_tag::domain));
    p->set_max_duration(f.to_int(msg_tag::max_duration));
    std::vector<sip_message> held;
    held.swap(p->held_invites);
    for (sip_message& request : held) {
        p->pcap_add_sip(request.text(), request.source, request.local);
        p->process_invite(request, true);
        if (p->is_free()) break;
    }
}

void soap_set_dialog_credentials(const str& payload) {
    msg_fields f(payload);
    if (call_port* p = port_of(f)) make_credential_pairs(f, p->inbound_credentials);
}

void soap_dialog_cid_set(const str& payload) {
    msg_fields f(payload);
    if (call_port* p = port_of(f)) p->send_cid(f.text(msg_tag::caller_id), true);
}

void soap_update_socket(const str& payload) {
    msg_fields f(payload);
    int32_t index = f.has(msg_tag::port) ? f.to_int(msg_tag::port) : -1;
    if (valid_port_index(index)) call_ports[static_cast<size_t>(index)].contact_text = f.text(msg_tag::connection);
}
