// A call port's codec preference, the codecs it offers or accepts in each
// exchange, and the renegotiation of a connected call's media (call_port.h,
// codec_preference.h).
//
// The control half sets an ordered preference per port.  Before each offer
// or answer the port narrows it to what the far end takes, putting first
// the codecs that the connected call's far end takes as well, so that the
// audio can pass between the two ports without transcoding, and the
// telephone-events last, so that they never decide the codec.
//
// Server timer thread under srv_run_mutex.
#include "media/codec_preference.h"

#include <set>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/server_settings.h"
#include "core/split_join.h"
#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"

namespace {

// The connected port whose far end's codecs lead, when that port has an
// SDP of its far end.
const call_port* codec_match(const call_port& p) {
    int32_t m = p.codec_match_port;
    if (m < 0 || m >= call_port_count) return nullptr;
    const call_port& match = call_ports[static_cast<size_t>(m)];
    return match.sdp_state != 0 && match.sdp_state != 3 ? &match : nullptr;
}

bool makes_offer(const call_port& p) { return p.sdp_state == 0 || p.sdp_state == 3; }

// The one connected port in use; nullptr unless there is exactly one.
call_port* single_peer(const call_port& p) {
    if (p.peers.size() != 1) return nullptr;
    int32_t i = *p.peers.begin();
    if (i < 0 || i >= call_port_count || call_ports[static_cast<size_t>(i)].is_free()) return nullptr;
    return &call_ports[static_cast<size_t>(i)];
}

bool has_answered(const call_port& p) { return p.sdp_state == 4 || p.sdp_state == 5; }

// Which of two connected ports sends the new offer: an extension before a
// trunk; between two extensions the one whose last SDP was an offer from
// its far end; between two trunks this port, when trunk_reinvite allows.
call_port* offering_port(call_port& self, call_port& peer) {
    bool own_trunk = !self.trunk.empty(), peer_trunk = !peer.trunk.empty();
    if (!own_trunk && !peer_trunk) {
        if (has_answered(self)) return &peer;
        if (has_answered(peer)) return &self;
        return nullptr;
    }
    if (!own_trunk) return &self;
    if (!peer_trunk) return &peer;
    self.log_line(log_category::sip, 5, str("Re-INVITE on trunk"));
    return srv_read_registry(setting_trunk_reinvite) == "true" ? &self : nullptr;
}

}  // namespace

void call_port::set_codecs(const str& list, bool lock, const str& dtmf_mode, int32_t limit) {
    if (list.empty()) {
        preferred_codecs = enabled_codecs();
        log_domain_message(log_category::media, 7, static_cast<int32_t>(domain),
                           "Port %d: Set codec preference count %d", format_arg_int(index),
                           format_arg_int(static_cast<int32_t>(preferred_codecs.size())));
    } else {
        preferred_codecs.clear();
        bool opus = false, other = false;
        for (const str& token : split_words(list, ' ')) {
            int32_t codec = codec_by_name(token);
            if (codec <= 0 || static_cast<int64_t>(preferred_codecs.size()) >= limit) continue;
            preferred_codecs.push_back(codec);
            (codec == codec_opus ? opus : other) = true;
        }
        if (other) preferred_codecs.push_back(codec_te8000);
        if (opus) preferred_codecs.push_back(codec_te48000);
        log_domain_message(log_category::media, 7, static_cast<int32_t>(domain),
                           "Port %d: Set codecs to %s preference count %d", format_arg_int(index),
                           format_arg_str(list), format_arg_int(static_cast<int32_t>(preferred_codecs.size())));
    }
    strict_codec = lock;
    codec_limit = limit < 0 ? 0 : static_cast<uint32_t>(limit);
    dtmf_mode_text = dtmf_mode;
}

void call_port::update_available_codecs() {
    offered_codecs.clear();
    std::set<int32_t> taken;
    std::vector<int32_t> events;
    auto take = [&](int32_t codec) {
        if (!taken.insert(codec).second) return;
        if (is_telephone_event(codec)) {
            events.push_back(codec);
            return;
        }
        offered_codecs.push_back(codec);
        log_domain_message(log_category::media, 9, static_cast<int32_t>(domain),
                           "Port %d: Adding codec %s to available list", format_arg_int(index),
                           format_arg_str(codec_rtpmap_name(codec)));
    };
    if (const call_port* match = codec_match(*this))
        for (int32_t codec : preferred_codecs)
            if (payload_maps.payload_type_of(codec) != -1 && match->payload_maps.payload_type_of(codec) != -1)
                take(codec);
    for (int32_t codec : preferred_codecs) {
        if (makes_offer(*this) || payload_maps.payload_type_of(codec) != -1)
            take(codec);
        else if (codec != 0)
            log_domain_message(log_category::media, 9, static_cast<int32_t>(domain),
                               "Port %d: Connected device does not support codec %s", format_arg_int(index),
                               format_arg_str(codec_rtpmap_name(codec)));
    }
    if (offered_codecs.empty()) {
        log_domain_message(log_category::media, 3, static_cast<int32_t>(domain),
                           "Port %d: Update codecs preference size %d, available codecs list is empty",
                           format_arg_int(index), format_arg_int(static_cast<int32_t>(preferred_codecs.size())));
        return;
    }
    offered_codecs.insert(offered_codecs.end(), events.begin(), events.end());
    log_domain_message(log_category::media, 9, static_cast<int32_t>(domain),
                       "Port %d: Update codecs preference size %d, available codecs size %d", format_arg_int(index),
                       format_arg_int(static_cast<int32_t>(preferred_codecs.size())),
                       format_arg_int(static_cast<int32_t>(offered_codecs.size())));
}

bool call_port::reinvite_possible() const {
    const call_port* peer = single_peer(*this);
    return call_state >= 200 && peer && peer->call_state >= 200;
}

void call_port::send_reinvite() {
    call_port* peer = single_peer(*this);
    if (!peer) {
        log_line(log_category::sip, 5, str("Re-INVITE is not possible because there is no other side"));
        return;
    }
    call_port* offerer = offering_port(*this, *peer);
    if (!offerer) {
        log_line(log_category::sip, 5, str("Cannot perform Re-INVITE"));
        return;
    }
    if (offerer->sdp_state == 3 && !offerer->peer_update) {
        log_line(log_category::sip, 5,
                 str("Cannot send Re-INVITE (offer has already been sent and UA does not support UPDATE)"));
        return;
    }
    log_line(log_category::sip, 7, str("Performing Re-INVITE"));
    offerer->update_available_codecs();
    offerer->local_sdp.session_version = offerer->local_sdp.session_version.increment_decimal();
    offerer->build_audio_media();
    offerer->offer_answer_update();
}

void soap_set_codecs(const str& payload) {
    msg_fields f(payload);
    int32_t index = lookup_index(f.text(msg_tag::port));
    if (index < 0) return;
    int32_t limit = f.has(msg_tag::codec_limit) ? f.to_int(msg_tag::codec_limit) : 256;
    call_ports[static_cast<size_t>(index)].set_codecs(f.text(msg_tag::codec), f.flag_nocase(msg_tag::codec_lock),
                                                      f.text(msg_tag::dtmf_mode), limit);
}

void soap_send_reinvite(const str& payload) {
    msg_fields f(payload);
    int32_t index = lookup_index(f.text(msg_tag::port));
    if (index < 0) return;
    call_port& p = call_ports[static_cast<size_t>(index)];
    str caller_id = f.text(msg_tag::caller_id);
    if (!caller_id.empty()) p.send_cid(caller_id, false);
    if (!p.reinvite_possible()) return;
    p.codec_match_port = *p.peers.begin();
    p.send_reinvite();
}
