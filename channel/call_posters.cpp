// Control-side posters of call control.
#include "channel/call_posters.h"

#include <string_view>

#include "channel/audio_posters.h"
#include "channel/credential_pairs.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/record_posters.h"
#include "channel/srv_commands.h"
#include "core/clock.h"
#include "core/format.h"
#include "db/schema.h"

// Hooks into the rest of the control half. Each user here checks for null: without its hook the
// duration limit is 0, and web client events, leg state changes and packet capture are left out.
call_poster_services& call_poster_services_to_install() {
    static call_poster_services services;
    return services;
}

namespace {
const call_poster_services& services() { return call_poster_services_to_install(); }

int32_t max_call_duration(int32_t domain) {
    return services().max_call_duration ? services().max_call_duration(domain) : 0;
}

// For optional fields: an empty value leaves the tag out of the item altogether. Fields written
// with w.text directly are sent even when empty.
void text_when_set(msg_writer& w, int tag, const str& value) {
    if (!value.empty()) w.text(tag, value);
}

// Writes the tag only when on; off is expressed by its absence.
void true_when(msg_writer& w, int tag, bool on) {
    if (on) w.text(tag, "true");
}

void post_port_only(srv_command command, const str& port) {
    msg_writer w;
    w.open(command);
    w.text(msg_tag::port, port);
    pbxsrv_post(w.take());
}

// The web server's connection id in a registration's socket text: "tcp:id"
// and "tls:id", or "ttc:peer:id" and "ttl:peer:id" for the tunnels; empty
// for any other transport or too few parts.
str websocket_candidate(const str& socket) {
    // "tcp:42" gives "42" and "ttc:7:42" gives "42" as well, since the tunnel forms carry the peer
    // in between. "udp:42" gives an empty text. The parts are views into `socket` and last only as
    // long as it does.
    std::vector<std::string_view> parts;
    std::string_view rest = socket.view();
    for (;;) {
        size_t colon = rest.find(':');
        // For the last part `colon` is npos, and substr then takes all that is left. At least one
        // part is pushed even for an empty text, so parts[0] below exists.
        parts.push_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    auto as_str = [](std::string_view v) { return str(v.data(), static_cast<int>(v.size())); };
    if ((parts[0] == "tcp" || parts[0] == "tls") && parts.size() >= 2) return as_str(parts[1]);
    if ((parts[0] == "ttc" || parts[0] == "ttl") && parts.size() >= 3) return as_str(parts[2]);
    return str();
}
}  // namespace

// Flattens the structure into one item and reads or changes no table. What the caller leaves empty
// is mostly left out, but the targets, from, to and outbound proxy are always written.
void post_start_dialog(const dialog_start& d) {
    msg_writer w;
    w.open(srv_command::soap_start_dialog_set);
    w.text(msg_tag::port, d.call_id);
    w.number(msg_tag::number, d.domain);
    text_when_set(w, msg_tag::trunk, d.trunk);
    text_when_set(w, msg_tag::registration_call_id, d.callee_registration);
    text_when_set(w, msg_tag::other_port, d.other_port);
    true_when(w, msg_tag::trust, d.secure_media);
    write_credential_pairs(w, d.credentials);
    w.text(msg_tag::called, d.targets);
    text_when_set(w, msg_tag::connection, d.connection);
    w.text(msg_tag::from, d.from);
    w.text(msg_tag::to, d.to);
    w.text(msg_tag::next_hop, d.outbound_proxy);
    text_when_set(w, msg_tag::preferred_identity, d.preferred_identity);
    text_when_set(w, msg_tag::asserted, d.asserted_identity);
    text_when_set(w, msg_tag::remote_party, d.remote_party_id);
    text_when_set(w, msg_tag::privacy, d.privacy);
    text_when_set(w, msg_tag::charging_vector, d.charging_vector);
    text_when_set(w, msg_tag::referred_by, d.referred_by);
    text_when_set(w, msg_tag::geolocation, d.geolocation);
    text_when_set(w, msg_tag::spam_score, d.spam_score);
    // The parameter belongs to the ringtone and is dropped when there is none.
    if (!d.ringtone.empty()) {
        w.text(msg_tag::ringtone, d.ringtone);
        w.text(msg_tag::ringtone_parameter, d.ringtone_parameter);
    }
    text_when_set(w, msg_tag::diversion, d.diversion);
    // One tag for each entry, in the order of the list.
    for (const str& entry : d.history_info) w.text(msg_tag::history, entry);
    true_when(w, msg_tag::follow_redirect, d.follow_redirect);
    true_when(w, msg_tag::no_in_reply_to, d.no_in_reply_to);
    text_when_set(w, msg_tag::codec, d.codecs);
    // The lock and the limit go out even when no codec list was written above.
    w.flag(msg_tag::codec_lock, d.codec_lock);
    w.number(msg_tag::codec_limit, d.codec_limit);
    text_when_set(w, msg_tag::dtmf_mode, d.dtmf_mode);
    text_when_set(w, msg_tag::header_lines, d.header_lines);
    // 0 stands for no time, so the tag is then left out.
    if (d.identity_time != 0) w.unsigned_number(msg_tag::identity_time, d.identity_time);
    text_when_set(w, msg_tag::identity, d.identity);
    pbxsrv_post(w.take());
}

// Uses the same command as post_start_dialog, but with a multicast target in place of the called
// targets and with no from or credentials. It also sends the domain's duration limit, which
// post_start_dialog does not.
void post_start_page_dialog(int32_t domain, const str& call_id, const str& multicast, const str& label,
                            const str& codecs) {
    msg_writer w;
    w.open(srv_command::soap_start_dialog_set);
    w.text(msg_tag::port, call_id);
    w.text(msg_tag::multicast_target, multicast);
    w.text(msg_tag::to, label);
    text_when_set(w, msg_tag::codec, codecs);
    w.number(msg_tag::number, domain);
    w.number(msg_tag::max_duration, max_call_duration(domain));
    pbxsrv_post(w.take());
}

void post_release_held_invites(bool accepted, bool trunk, int32_t domain, const str& port, const str& trusted,
                               const str& realm, const std::vector<str_pair>& credentials) {
    msg_writer w;
    w.open(srv_command::soap_release_held_invites);
    w.text(msg_tag::port, port);
    w.flag(msg_tag::accepted, accepted);
    // A refusal carries just the port and the flag; the trusted networks, realm, credentials,
    // trunk flag and domain passed in are then ignored.
    if (accepted) {
        w.text(msg_tag::networks, trusted);
        w.text(msg_tag::realm, realm);
        write_credential_pairs(w, credentials);
        w.flag(msg_tag::trunk, trunk);
        w.number(msg_tag::number, domain);
        w.number(msg_tag::max_duration, max_call_duration(domain));
    }
    pbxsrv_post(w.take());
}

void post_dialog_credentials(const str& port, const std::vector<str_pair>& credentials) {
    msg_writer w;
    w.open(srv_command::soap_set_dialog_credentials);
    w.text(msg_tag::port, port);
    write_credential_pairs(w, credentials);
    pbxsrv_post(w.take());
}

void post_set_codecs(const str& port, const str& codecs, bool lock, int32_t limit, const str& dtmf_mode) {
    msg_writer w;
    w.open(srv_command::soap_set_codecs);
    w.text(msg_tag::port, port);
    text_when_set(w, msg_tag::codec, codecs);
    w.flag(msg_tag::codec_lock, lock);
    w.number(msg_tag::codec_limit, limit);
    text_when_set(w, msg_tag::dtmf_mode, dtmf_mode);
    pbxsrv_post(w.take());
}

void post_connect_calls(const str& first, const str& second) {
    msg_writer w;
    w.open(srv_command::soap_connect_calls);
    // Both ports go out under the same tag, so only their order tells the first from the second.
    w.text(msg_tag::port, first);
    w.text(msg_tag::port, second);
    pbxsrv_post(w.take());
}

void post_change_rtp_dest(const str& port, const str& receiver) {
    msg_writer w;
    w.open(srv_command::soap_change_rtp_dest);
    w.text(msg_tag::port, port);
    w.text(msg_tag::add_port, receiver);
    pbxsrv_post(w.take());
}

void post_clear_rtp_dest(const str& port) { post_port_only(srv_command::soap_clear_rtp_dest, port); }

// One command can add a listener, remove one or do both; an empty argument leaves out its half.
void post_set_listener(const str& port, const str& add, const str& remove) {
    msg_writer w;
    w.open(srv_command::soap_set_listener);
    w.text(msg_tag::port, port);
    text_when_set(w, msg_tag::add_port, add);
    text_when_set(w, msg_tag::remove_port, remove);
    pbxsrv_post(w.take());
}

// Tells a web client first when the leg's registration came over a connection of the web server,
// then posts the command in any case. The way there is port to leg, leg to registration by "reg",
// and registration to connection id by its socket text. A gap anywhere on that way only drops the
// event.
void post_dialog_cid(const str& port, const str& caller_id) {
    const call_poster_services& s = services();
    db_table& legs = memory_table(table_id::legs);
    int leg = legs.find(str("id"), port);
    if (leg != 0 && s.send_caller_id_event) {
        db_table& registrations = memory_table(table_id::registrations);
        int registration = registrations.find(str("callid"), legs.get(leg, str("reg")));
        str connection = registration != 0 ? websocket_candidate(registrations.get(registration, str("socket")))
                                           : str();
        if (!connection.empty()) s.send_caller_id_event(connection, legs.get(leg, str("cid")), caller_id);
    }
    msg_writer w;
    w.open(srv_command::soap_dialog_cid_set);
    w.text(msg_tag::port, port);
    w.text(msg_tag::caller_id, caller_id);
    pbxsrv_post(w.take());
}

void post_send_reinvite(const str& port, const str& caller_id) {
    msg_writer w;
    w.open(srv_command::soap_send_reinvite);
    w.text(msg_tag::port, port);
    text_when_set(w, msg_tag::caller_id, caller_id);
    pbxsrv_post(w.take());
}

void post_refer_call(const str& port, const str& target) {
    msg_writer w;
    w.open(srv_command::soap_send_refer);
    w.text(msg_tag::port, port);
    w.text(msg_tag::to, target);
    pbxsrv_post(w.take());
}

void post_move_ivr(const str& source, const str& target) {
    msg_writer w;
    w.open(srv_command::soap_move_ivr);
    w.text(msg_tag::from, source);
    w.text(msg_tag::to, target);
    pbxsrv_post(w.take());
}

// The mute command goes out for any account. The web clients are told afterwards, and only when
// the account is an extension and both hooks are installed.
void post_call_mute(const str& port, bool muted, int32_t account) {
    msg_writer w;
    w.open(srv_command::soap_call_mute);
    w.text(msg_tag::port, port);
    w.flag(msg_tag::mute, muted);
    pbxsrv_post(w.take());
    const call_poster_services& s = services();
    if (s.account_is_extension && s.notify_account_web_clients && s.account_is_extension(account))
        s.notify_account_web_clients(account, str(muted ? R"({"action":"mute","muted":true})"
                                                        : R"({"action":"mute","muted":false})"));
}

void post_conf_mute(const str& conference, bool muted) {
    msg_writer w;
    w.open(srv_command::soap_conf_mute);
    w.text(msg_tag::conference, conference);
    w.flag(msg_tag::mute, muted);
    pbxsrv_post(w.take());
}

void post_update_socket(const str& port, const str& connection) {
    msg_writer w;
    w.open(srv_command::soap_update_socket);
    w.text(msg_tag::port, port);
    w.text(msg_tag::connection, connection);
    pbxsrv_post(w.take());
}

void post_wrtc_dtls_output(const str& call_id, const str& kind, const str& text) {
    msg_writer w;
    w.open(srv_command::soap_wrtc_dtls_output);
    w.text(msg_tag::port, call_id);
    w.text(msg_tag::kind, kind);
    w.text(msg_tag::text, text);
    pbxsrv_post(w.take());
}

void post_delete_callport(int32_t port) {
    msg_writer w;
    w.open(srv_command::soap_delete_callport);
    // Names the port by its numeric index, unlike the posters above that send the port as text.
    w.number(msg_tag::port_index, port);
    pbxsrv_post(w.take());
}

namespace {
// Whether the leg's extension or trunk asks for its packets to be captured.
bool leg_captured(db_table& legs, int32_t leg) {
    const call_poster_services& s = services();
    int32_t extension = legs.get(leg, str("ext")).to_int();
    // For an extension its own "pcap" setting is final: when it is off, the trunk is not asked.
    // The trunk decides only for a leg whose account is missing or is not known to be an
    // extension.
    if (extension != 0 && s.account_is_extension && s.account_is_extension(extension))
        return s.get_account_setting && s.get_account_setting(extension, str("pcap")) == "true";
    str trunk = legs.get(leg, str("trunk"));
    return !trunk.empty() && memory_table(table_id::trunks).exists(trunk.to_int()) && s.check_pcap_setting &&
           s.check_pcap_setting(trunk.to_int());
}

// Derives the leg's state from a SIP response code. 100 and codes from 300 up change nothing here.
void move_leg_state(db_table& legs, int32_t leg, int32_t code) {
    const call_poster_services& s = services();
    if (leg == 0 || !s.set_leg_state) return;
    if (code >= 101 && code <= 199) {
        // A 180 makes an inbound leg "ringback" and any other leg "alerting".
        s.set_leg_state(leg, str(legs.get(leg, str("inbound")) == "true" ? "ringback" : "alerting"));
    } else if (code >= 200 && code <= 299) {
        str state = legs.get(leg, str("state"));
        // Only a leg that is still being set up becomes "connected". A leg that is "holding", for
        // example, stays so when another 200 is reported.
        if (state.empty() || state == "alerting" || state == "ringback") s.set_leg_state(leg, str("connected"));
    }
}
}  // namespace

// Brings the leg's row up to date first and then builds the command from it. The order matters:
// set_leg_state runs when the code and the connect time are already stored, and the capture check
// reads the leg after that.
void post_dialog_state(const dialog_state& d) {
    db_table& legs = memory_table(table_id::legs);
    if (d.leg != 0 && legs.exists(d.leg)) {
        // Only a provisional code can be replaced. After 180 a 200 is stored; a later 183 or 486
        // then leaves the 200 in place.
        if (legs.get(d.leg, str("code")).to_int() <= 199)
            legs.set(d.leg, str("code"), str(d.code, 0), db_write::notify);
        // Set by the first 2xx only, so a repeated 200 does not move the start of the connection.
        if (d.code >= 200 && d.code <= 299 && legs.get(d.leg, str("connect")).empty())
            legs.set(d.leg, str("connect"), format_seconds_ms(now_ms()), db_write::notify);
    }
    // Without a leg both stay 0; the duration limit is then asked for domain 0, and no capture is
    // started.
    int32_t call = d.leg != 0 ? legs.get(d.leg, str("ref")).to_int() : 0;
    int32_t domain = call != 0 ? memory_table(table_id::cobjs).get(call, str("domain")).to_int() : 0;
    move_leg_state(legs, d.leg, d.code);
    str resolved = resolve_audio_names(d.port, d.audio);
    log_play(resolved, d.cache);

    msg_writer w;
    w.open(srv_command::soap_dialog_state_set);
    w.text(msg_tag::port, d.port);
    w.number(msg_tag::max_duration, max_call_duration(domain));
    w.text(msg_tag::play_list, resolved);
    w.flag(msg_tag::loop, d.loop);
    w.flag(msg_tag::report_end, d.report_end);
    w.text(msg_tag::join_conference, d.conference);
    w.flag(msg_tag::option, d.cache);
    w.number(msg_tag::state_code, d.code);
    // Written for these two codes only: true for 180, false for 183.
    if (d.code == 180 || d.code == 183) w.flag(msg_tag::ring_no_early_media, d.code == 180);
    w.text(msg_tag::state_reason, d.reason);
    // Capture is asked for only while the call is being set up or answered, not for codes from 300
    // up. It needs a call object too, since the call's id and the file name are made from it.
    if (d.code <= 299 && d.leg != 0 && call > 0 && leg_captured(legs, d.leg)) {
        w.number(msg_tag::capture_id, call);
        w.text(msg_tag::file_prefix, call_pcap_name(call, d.port));
    }
    w.flag(msg_tag::chair, d.chair);
    w.text(msg_tag::other_port, d.related_port);
    // Takes the original list to look for missing files, so the command may be held for up to
    // `speech_wait_ms`. The changes to the leg above have been made by then and do not wait.
    post_audio_message(d.port, d.audio, w.take());
}
