// Our own SDP: the audio m-line built from the codecs on offer, the codec
// chosen when we answer, the way a changed SDP reaches the far end, and
// the relayed SDP of a connected port rewritten to point at this port's
// sockets (call_port.h).
//
// The session part of local_sdp is made when the port is prepared; only
// the audio m-lines' formats and lines are rebuilt here, from scratch each
// time.  Addresses and ports stay placeholders ("{x-pre-adrs}",
// "{x-pre-lport}", "{x-pre-cport}", "{x-pre-ipv}") that the control half
// fills when the packet leaves.  The SRTP key goes into an a=crypto line;
// the SIP printer writes that line only over TLS, and nothing here logs it.
//
// Server timer thread under srv_run_mutex; the RTP thread reads the codec
// and payload_maps that choose_codec rewrites under the same lock.
#include "channel/server_settings.h"
#include "core/encoding.h"
#include "core/random.h"
#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"
#include "media/dialog_lookups.h"
#include "sip/server_identity.h"

namespace {

// Base64 groups per line of the key text: 72 characters, so a 30-byte key
// (40 characters) is one line.
constexpr int key_text_groups = 18;

const char* const opus_fmtp =
    "a=fmtp:%d maxplaybackrate=16000;sprop-maxcapturerate=16000;maxaveragebitrate=64000;stereo=0;sprop-stereo=0;"
    "usedtx=0";

str crypto_line(const call_port& p) {
    return str("a=crypto:%d %s inline:%s", format_arg_int(p.crypto_tag), format_arg_str(p.crypto_suite),
               format_arg_str(base64_encode(p.srtp_tx_key, key_text_groups)));
}

// The payload type we write for a codec: the far end's, else the fixed
// one; -1 leaves the codec out.
int32_t payload_type_for(const call_port& p, int32_t codec) {
    int32_t payload_type = p.payload_maps.payload_type_of(codec);
    return payload_type != -1 ? payload_type : static_payload_type(codec);
}

void add_codec_lines(sdp_media& m, int32_t codec, int32_t payload_type) {
    str name = codec_rtpmap_name(codec);
    m.lines.push_back(str(codec == codec_opus ? "a=rtpmap:%d %s/2" : "a=rtpmap:%d %s", format_arg_int(payload_type),
                          format_arg_str(name)));
    m.formats.push_back(str(payload_type, 1));
    if (is_telephone_event(codec))
        m.lines.push_back(str("a=fmtp:%d 0-15", format_arg_int(payload_type)));
    else if (codec == codec_g729)
        m.lines.push_back(str("a=fmtp:%d annexb=no", format_arg_int(payload_type)));
    else if (codec == codec_opus)
        m.lines.push_back(str(opus_fmtp, format_arg_int(payload_type)));
}

// The RTCP XR items we offer, in their fixed order, on one line.
str rtcp_xr_line(const call_port& p) {
    struct item {
        bool on;
        const char* text;
    };
    const item items[] = {{p.xr_loss_rle, "pkt-loss-rle"},           {p.xr_dup_rle, "pkt-dup-rle"},
                          {p.xr_rcpt_times, "pkt-rcpt-times"},       {p.xr_rcvr_rtt, "rcvr-rtt=all"},
                          {p.xr_stat_summary, "stat-summary=loss,dup,jitt"}, {p.xr_voip_metrics, "voip-metrics"}};
    str line;
    for (const item& i : items) {
        if (!i.on) continue;
        line += line.empty() ? "a=rtcp-xr:" : " ";
        line += i.text;
    }
    return line;
}

// Our direction mirrors the far end's: its sendonly makes ours recvonly
// and so on; the last audio m-line that says one of these wins.
str answer_direction(const sdp_session& remote) {
    str direction("sendrecv");
    for (const sdp_media& m : remote.media) {
        if (m.type != "audio") continue;
        if (m.direction == "a=sendonly")
            direction = "recvonly";
        else if (m.direction == "a=recvonly")
            direction = "sendonly";
        else if (m.direction == "a=inactive")
            direction = "inactive";
    }
    return direction;
}

bool trunk_wants_ice(const str& trunk) {
    dialog_trunk t;
    return find_dialog_trunk(trunk, t, "build_audio_media") && t.ice;
}

// payload_maps as our own m-line states them: fixed formats, then the
// rtpmap lines, the first payload type of a codec winning.
void map_own_payload_types(payload_map& map, const sdp_media& m) {
    for (const str& f : m.formats) {
        int32_t payload_type = f.to_int();
        if (!f.is_integer() || payload_type < 0 || payload_type > 95) continue;
        int32_t codec = codec_for_payload_type(payload_type);
        if (codec != -1) add_payload_mapping(map, payload_type, codec);
    }
    for (const str& line : m.lines) {
        int colon = line.find_char(':');
        if (colon < 0 || !line.substr(0, colon).equals_nocase("a=rtpmap")) continue;
        str value = line.mid(colon + 1);
        int32_t codec = rtpmap_codec(value.field(1, ' '));
        if (codec >= 0 && map.payload_type_of(codec) == -1) add_payload_mapping(map, value.field(0, ' ').to_int(), codec);
    }
}

bool invite_pending_answer(const call_port& p) { return !p.invite_received->method.empty(); }

}  // namespace

void call_port::build_audio_media() {
    bool send_ptime = srv_read_registry(setting_always_send_ptime) == "true";
    str packet_size = srv_read_registry(setting_packet_size);
    bool ice = trunk_wants_ice(trunk);
    str direction = answer_direction(remote_sdp);
    for (sdp_media& m : local_sdp.media) {
        if (m.type != "audio") continue;
        m.formats.clear();
        m.lines.clear();
        // A refused stream keeps the offer's profile and gets port 0 (RFC
        // 3264, section 6); its formats stay, as the grammar needs one.
        m.port = refused_audio_profile.empty() ? str("{x-pre-lport}") : str("0");
        if (!refused_audio_profile.empty()) {
            m.protocol = refused_audio_profile;
        } else if (!srtp_tx_key.empty() && use_sdes != "false") {
            m.lines.push_back(crypto_line(*this));
            m.protocol = sdp_profile;
        }
        for (int32_t codec : offered_codecs) {
            int32_t payload_type = payload_type_for(*this, codec);
            if (payload_type != -1) add_codec_lines(m, codec, payload_type);
        }
        if (!ptime_text.empty())
            m.lines.push_back(str("a=ptime:%s", format_arg_str(ptime_text)));
        else if (send_ptime && !packet_size.empty())
            m.lines.push_back(str("a=ptime:%s", format_arg_str(packet_size)));
        if (rtcp_xr) {
            str xr = rtcp_xr_line(*this);
            if (!xr.empty()) m.lines.push_back(xr);
        }
        m.direction = str("a=") + direction;
        m.lines.push_back(m.direction);
        if (ice) {
            // The RTP thread answers connectivity checks with these.
            ice_ufrag_local = random_alnum(16);
            ice_pwd_local = random_alnum(24);
            m.lines.push_back(str("a=ice-ufrag:%s", format_arg_str(ice_ufrag_local)));
            m.lines.push_back(str("a=ice-pwd:%s", format_arg_str(ice_pwd_local)));
            m.lines.push_back(str("a=candidate:1 1 UDP 1 {x-pre-adrs} {x-pre-lport} typ host"));
            m.lines.push_back(str("a=candidate:1 2 UDP 2 {x-pre-adrs} {x-pre-cport} typ host"));
        }
    }
}

void call_port::refresh_crypto_line() {
    for (sdp_media& m : local_sdp.media) {
        if (m.type != "audio") continue;
        for (str& line : m.lines) {
            if (line.left(9) != "a=crypto:") continue;
            line = crypto_line(*this);
            break;
        }
    }
}

void call_port::choose_codec() {
    for (const sdp_media& m : local_sdp.media) {
        if (m.type != "audio") continue;
        if (!m.formats.empty()) {
            const str& first = m.formats.front();
            set_codec(first.is_integer() ? payload_maps.codec_of(first.to_int()) : -1);
            log_domain_message(log_category::media, 6, static_cast<int32_t>(domain), "Port %d: Choose codec %s",
                               format_arg_int(index), format_arg_str(codec_rtpmap_name(codec)));
        }
        payload_maps.clear();
        map_own_payload_types(payload_maps, m);
    }
}

void call_port::set_sdp_role() {
    local_sdp.role = sdp_state == 4 || sdp_state == 5 ? str("answer") : sdp_state == 3 ? str("offer") : str();
}

void call_port::offer_answer_update() {
    if (call_state <= 100) return;
    if (call_state >= 300) {
        log_domain_message(log_category::sip, 8, static_cast<int32_t>(domain),
                           "Update: Don't update codecs because call is in state %d", format_arg_int(call_state));
        return;
    }
    if (call_state >= 180 && call_state <= 199 && early_media) {
        send_invite_response(180, str("Ringing"));
        return;
    }
    if (sdp_relay == 0 && offered_codecs.empty()) return;
    bool answered = call_state >= 200;
    bool pending = invite_pending_answer(*this);
    switch (sdp_state) {
        case 0:
        case 2:
        case 3:
            sdp_state = 3;
            break;
        case 1:
            sdp_state = answered ? 5 : 4;
            break;
        case 4:
            if (!answered) break;
            sdp_state = 5;
            if (pending) {
                set_sdp_role();
                send_invite_response(call_state, call_state_reason, local_sdp);
                return;
            }
            break;
        default:
            break;
    }
    if (sdp_relay == 0 && (sdp_state == 4 || sdp_state == 5)) choose_codec();
    if (pending) {
        if (sdp_relay == 0) {
            set_sdp_role();
            send_invite_response(call_state, call_state_reason, local_sdp);
        } else {
            send_invite_response(call_state, call_state_reason, relayed_sdp());
        }
        return;
    }
    bool by_update = peer_update && srv_read_registry(setting_support_update) != "false";
    if (!by_update) {
        // A re-INVITE needs an established dialog.
        if (call_state < 200) return;
        final_response_done = true;
    }
    sdp_session body;
    if (sdp_relay != 0) {
        body = relayed_sdp();
    } else {
        set_sdp_role();
        body = local_sdp;
    }
    sip_message request =
        sip_message::request(str(by_update ? "UPDATE" : "INVITE"), local_party, remote_party, call_id, str());
    supported_list(request);
    request.add_header(str("Allow-Events"), str("u"), str("refer"));
    request.add_header(str("Accept"), str(), str("application/sdp"));
    str agent = server_identity();
    if (!agent.empty()) request.add_header(str("User-Agent"), str(), agent);
    request.bodies().push_back(sip_body_part::from_sdp(body));
    send_request(std::move(request));
}

sdp_session call_port::relayed_sdp() {
    if (peers.empty()) return sdp_session();
    int32_t first = *peers.begin();
    if (first < 0 || first >= call_port_count) return sdp_session();
    local_sdp.session_version = local_sdp.session_version.increment_decimal();
    sdp_session copy = call_ports[static_cast<size_t>(first)].relay_sdp;
    copy.session_id = local_sdp.session_id;
    copy.session_version = local_sdp.session_version;
    copy.origin_user = "-";
    copy.session_name = "-";
    localise_relayed_sdp(copy);
    return copy;
}

void call_port::localise_relayed_sdp(sdp_session& sdp) const {
    sdp.origin_address = "{x-pre-adrs}";
    sdp.connection_address = "{x-pre-adrs}";
    for (size_t i = 0; i < sdp.media.size(); ++i) {
        sdp_media& m = sdp.media[i];
        bool audio = m.type == "audio";
        auto pair = relay_sockets.find(static_cast<int32_t>(i));
        const relay_socket_pair* sockets = pair == relay_sockets.end() ? nullptr : &pair->second;
        if (audio)
            m.port = "{x-pre-lport}";
        else
            m.port = str(sockets ? sockets->rtp.local_port() : 0, 1);
        for (str& line : m.lines) {
            if (line.at(0) == 'c')
                line = "c=IN {x-pre-ipv} {x-pre-adrs}";
            else if (line.left(7) == "a=rtcp:")
                line = audio ? str("a=rtcp:{x-pre-cport}")
                             : str("a=rtcp:%d", format_arg_int(sockets ? sockets->rtcp.local_port() : 0));
        }
        // The far end's direction goes along: its hold or resume is the
        // news that the relayed SDP brings to the other leg.
        if (!m.direction.empty()) m.lines.push_back(m.direction);
    }
}
