// The far end's SDP and the capabilities its headers announce (call_port.h).
//
// An SDP arrives in an INVITE, re-INVITE, ACK, PRACK, UPDATE or a response;
// the dialog code hands it over parsed (sip/sdp.h bounds its m-lines, lines
// and formats).  Everything in it is outside input: a number that does not
// parse reads as 0, a port outside 1 to 65535 as none, an unknown
// attribute passes by.  SDES keys are read only from an SDP that came over
// a secure transport, and a key is never logged.
//
// Server timer thread under srv_run_mutex.  The RTP thread reads what this
// writes (payload maps, codec, destinations, SRTP contexts, relay pairs)
// under the same lock, so it never sees a half-taken SDP.
#include <algorithm>

#include "channel/reports.h"
#include "channel/server_settings.h"
#include "core/encoding.h"
#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"
#include "media/media_ports.h"
#include "media/rtp_loop_media.h"

namespace {

const str sdp_trim_set(" \t\r\n");

// Address bytes of an SDP address text; empty for an empty text (no c=
// line is not the hold address 0.0.0.0).
str sdp_address(const str& text) { return text.empty() ? str() : parse_ip_address(text); }

// A port number of the SDP; 0 for anything outside 1 to 65535.
int32_t sdp_port(const str& text) {
    int32_t port = text.to_int();
    return port > 0 && port < 65536 ? port : 0;
}

bool is_zero_address(const str& address) {
    if (address.length() != 4 && address.length() != 16) return false;
    for (int i = 0; i < address.length(); ++i)
        if (address.at(i) != 0) return false;
    return true;
}

bool is_rtp_profile(const str& profile) {
    return profile == "RTP/AVP" || profile == "RTP/SAVP" || profile == "RTP/SAVPF" || profile == "UDP/TLS/RTP/SAVPF";
}

bool is_t38_media(const sdp_media& m) { return m.type == "image" && m.protocol.equals_nocase("udptl"); }

// The authentication tag length of an SDES suite; -1 for a suite we do not
// speak.
int32_t sdes_tag_length(const str& suite) {
    if (suite == "AES_CM_128_HMAC_SHA1_80") return 10;
    if (suite == "AES_CM_128_HMAC_SHA1_32") return 4;
    if (suite == "AES_CM_128_HMAC_SHA1_0") return 0;
    return -1;
}

// The RTP address of one relayed m-line (in: the session's, changed by a
// c= line) and its RTCP address (an a=rtcp line: port, and the address
// when the line names one).
void read_relay_addresses(ip_adr& rtp, ip_adr& rtcp, const std::vector<str>& lines) {
    for (const str& line : lines) {
        if (line.at(0) == 'c') {
            rtp.address = sdp_address(line.field(2, ' '));
        } else if (line.left(7) == "a=rtcp:") {
            str value = line.mid(7);
            rtcp.port = sdp_port(value.field(0, ' '));
            str address = value.field(3, ' ');
            if (!address.empty()) rtcp.address = sdp_address(address);
        }
    }
}

call_port* port_in_use(int32_t index) {
    if (index < 0 || index >= call_port_count) return nullptr;
    call_port& p = call_ports[static_cast<size_t>(index)];
    return p.is_free() ? nullptr : &p;
}

void stop_own_media(call_port& p) {
    p.rtp_dest.clear();
    p.rtcp_dest.clear();
    p.rtcp_started = false;
}

// Relays the SDP of a connected call that is not plain audio (video, T.38
// between two ports): each m-line with a port gets a socket pair on this
// port and on each peer, and the peers offer it on their dialogs.
void relay_to_peers(call_port& port, const sdp_session& sdp) {
    port.relay_sdp = sdp;
    port.sdp_relay = port.sdp_relay == 2 ? 3 : 2;
    str session_address = sdp_address(sdp.connection_address);
    bool t38 = false;
    for (const sdp_media& m : sdp.media) t38 = t38 || is_t38_media(m);
    for (size_t i = 0; i < sdp.media.size(); ++i) {
        const sdp_media& m = sdp.media[i];
        int32_t media_port = sdp_port(m.port);
        if (media_port == 0) continue;
        ip_adr rtp = ip_adr::from_bytes(session_address, media_port);
        ip_adr rtcp;
        read_relay_addresses(rtp, rtcp, m.lines);
        if (rtcp.address.empty()) rtcp.address = rtp.address;
        if (rtcp.port == 0) rtcp.port = rtp.port + 1;
        if (rtp.is_empty()) continue;
        int32_t line = static_cast<int32_t>(i);
        str bind(static_cast<unsigned char>(0), rtp.address.length() == 16 ? 16 : 4);
        relay_socket_pair& own = port.relay_sockets[line];
        relay_set_rtp_dest(own, port.index, rtp, false);
        relay_set_rtcp_dest(own, port.index, rtcp, false);
        port.open_transparent_ports(port.index, bind, own.rtp, own.rtcp);
        watch_port_sockets(port);
        if (t38) stop_own_media(port);
        for (int32_t peer_index : port.peers) {
            call_port* peer = port_in_use(peer_index);
            if (!peer) continue;
            relay_socket_pair& theirs = peer->relay_sockets[line];
            port.open_transparent_ports(peer_index, bind, theirs.rtp, theirs.rtcp);
            watch_port_sockets(*peer);
            if (t38) stop_own_media(*peer);
        }
    }
    for (int32_t peer_index : port.peers) {
        call_port* peer = port_in_use(peer_index);
        if (!peer) continue;
        peer->sdp_relay = port.sdp_relay;
        peer->offer_answer_update();
    }
}

// The first usable SDES line of an audio m-line: suite, tag and key.  A
// line with a suite we do not speak, without "inline:" or with a key of
// another length than 30 bytes is passed over.  True when a key was taken.
bool take_sdes_key(call_port& p, const sdp_media& m) {
    for (const str& value : m.get_attributes(str("crypto"))) {
        str suite = value.field(1, ' ');
        int32_t tag_length = sdes_tag_length(suite);
        str params = value.field(2, ' ');
        if (tag_length < 0 || params.left(7) != "inline:") continue;
        str inline_value = params.mid(7);
        str key = base64_decode(inline_value.field(0, '|'));
        if (key.length() != 30) continue;
        p.crypto_suite = suite;
        p.sdp_profile = m.protocol;
        p.crypto_tag = value.field(0, ' ').to_int();
        if (key != p.srtp_rx_key) {
            p.srtp_rx_key = key;
            p.init_srtp_rx();
        }
        p.srtp_tx.tag_length = p.srtp_rx.tag_length = tag_length;
        // After the key come an optional lifetime and an optional MKI
        // ("value:length"); the MKI is the part with a colon.
        for (int part = 1; part <= 2; ++part) {
            str mki = inline_value.field(part, '|');
            if (!mki.contains_char(':')) continue;
            p.srtp_rx.mki_value = mki.field(0, ':').to_unsigned();
            int32_t length = mki.field(1, ':').to_int();
            p.srtp_rx.mki_length = length < 0 ? 0 : length > 4 ? 4 : length;
        }
        return true;
    }
    return false;
}

void take_ptime(call_port& p, const str& value) {
    p.ptime_text = value;
    p.ptime = value.to_int();
    // Above 200 ms a packet would hold more audio than the send path
    // buffers; such a value is refused like a malformed one.
    if (p.ptime < 1 || p.ptime % 10 != 0 || p.ptime > 200) {
        log_domain_message(log_category::media, 4, static_cast<int32_t>(p.domain), "Port %d: Cannot process ptime %s",
                           format_arg_int(p.index), format_arg_str(value));
        p.ptime = srv_read_registry(setting_packet_size).to_int();
        p.ptime_text.clear();
        return;
    }
    log_domain_message(log_category::media, 7, static_cast<int32_t>(p.domain), "Port %d: Set packet length to %d",
                       format_arg_int(p.index), format_arg_int(p.ptime));
}

void take_rtpmap(call_port& p, const str& value) {
    str type = value.field(0, ' ');
    int32_t payload_type = type.to_int();
    if (!type.is_integer() || payload_type < 0 || payload_type > 127) return;
    int32_t codec = rtpmap_codec(value.field(1, ' '));
    if (codec < 0 || p.payload_maps.payload_type_of(codec) != -1) return;
    log_domain_message(log_category::media, 8, static_cast<int32_t>(p.domain),
                       "Port %d: Added rtpmap codec %d (mapped to %d)", format_arg_int(p.index), format_arg_int(codec),
                       format_arg_int(payload_type));
    add_payload_mapping(p.payload_maps, payload_type, codec);
}

// a=rtcp: the port and, with "IN IP4" or "IN IP6", the address.
void take_rtcp(ip_adr& rtcp, const str& value) {
    str v = value.trim_set(sdp_trim_set);
    rtcp.port = sdp_port(v.field(0, ' '));
    str family = v.field(2, ' ');
    if (v.field(1, ' ').equals_nocase("IN") && (family.equals_nocase("IP4") || family.equals_nocase("IP6")))
        rtcp.address = sdp_address(v.field(3, ' '));
}

// The far end's audio m-line: keys, address, payload types, attributes,
// its codec preference, in-band DTMF and, in an answer, the codec.  An
// RTP/SAVP offer whose key is not taken is refused (refused_audio_profile).
void take_audio_media(call_port& p, const sdp_media& m, bool secure, ip_adr& rtcp) {
    const bool keyed = secure && take_sdes_key(p, m);
    if (p.srtp_rx_key.empty()) p.srtp_tx_key.clear();
    if (p.sdp_state == 1 && m.protocol == "RTP/SAVP" && !keyed) {
        p.refused_audio_profile = m.protocol;
        p.refused_audio_reason =
            str(secure ? "its key is in no form spoken here" : "its key came over a transport that is not encrypted");
        log_domain_message(log_category::media, 5, static_cast<int32_t>(p.domain),
                           "Port %d: Refuse the RTP/SAVP audio stream: %s", format_arg_int(p.index),
                           format_arg_str(p.refused_audio_reason));
    }
    p.sdp_media_adr.port = sdp_port(m.port);
    for (const str& f : m.formats) {
        int32_t payload_type = f.to_int();
        if (!f.is_integer() || payload_type < 0 || payload_type > 95) continue;
        int32_t codec = codec_for_payload_type(payload_type);
        if (codec == -1) continue;
        log_domain_message(log_category::media, 8, static_cast<int32_t>(p.domain),
                           "Port %d: Added predefined codec %d (mapped to %d)", format_arg_int(p.index),
                           format_arg_int(codec), format_arg_int(payload_type));
        add_payload_mapping(p.payload_maps, payload_type, codec);
    }
    for (const str& line : m.lines) {
        if (line.at(0) == 'c') {
            p.sdp_media_adr.address = sdp_address(line.field(2, ' '));
            continue;
        }
        if (line.at(0) != 'a' || line.at(1) != '=') continue;
        int colon = line.find_char(':');
        str name = colon < 0 ? line.mid(2) : line.substr(2, colon - 2);
        str value = colon < 0 ? str() : line.mid(colon + 1);
        if (name.equals_nocase("rtpmap"))
            take_rtpmap(p, value);
        else if (name.equals_nocase("ptime"))
            take_ptime(p, value);
        else if (name.equals_nocase("rtcp-xr"))
            p.quality.parse_sdp(value.trim_set(sdp_trim_set));
        else if (name.equals_nocase("rtcp"))
            take_rtcp(rtcp, value);
    }
    std::vector<int32_t>& codecs = p.payload_maps.codecs;
    for (const str& f : m.formats) {
        if (!f.is_integer()) continue;
        int32_t codec = p.payload_maps.codec_of(f.to_int());
        if (codec == -1 || std::find(codecs.begin(), codecs.end(), codec) != codecs.end()) continue;
        codecs.push_back(codec);
    }
    if (p.dtmf_mode_text == "false")
        p.inband_dtmf = false;
    else if (p.dtmf_mode_text == "true")
        p.inband_dtmf = true;
    else
        p.inband_dtmf = p.payload_maps.payload_type_of(p.codec == codec_opus ? codec_te48000 : codec_te8000) == -1;
    if (p.sdp_state == 2 && !codecs.empty()) {
        p.set_codec(codecs.front());
        log_domain_message(log_category::media, 6, static_cast<int32_t>(p.domain), "Port %d: Choose codec %s in answer",
                           format_arg_int(p.index), format_arg_str(codec_rtpmap_name(p.codec)));
    }
}

// Takes the SDP as the far end's audio description.
void take_audio(call_port& p, const sdp_session& sdp, bool secure) {
    p.remote_sdp = sdp;
    p.payload_maps.clear();
    ip_adr before = p.sdp_media_adr;
    ip_adr rtcp;
    p.sdp_media_adr.address = sdp_address(sdp.connection_address);
    p.refused_audio_profile.clear();
    p.refused_audio_reason.clear();
    for (const sdp_media& m : sdp.media) {
        if (m.type != "audio" || !is_rtp_profile(m.protocol)) continue;
        take_audio_media(p, m, secure, rtcp);
        break;
    }
    // No media goes to a refused stream.
    if (!p.refused_audio_profile.empty()) p.sdp_media_adr = ip_adr();
    const str& address = p.sdp_media_adr.address;
    // Old-style hold: a desk phone that offers the address 0.0.0.0 wants
    // to hear nothing, so our answer says recvonly.
    if (address.length() == 4 && is_zero_address(address) && p.sdp_state == 1 && !p.is_webrtc)
        p.remote_sdp.set_audio_direction(str("sendonly"));
    if (!address.empty() && !is_zero_address(address)) {
        if (rtcp.port == 0) rtcp.port = p.sdp_media_adr.port + 1;
        if (rtcp.address.empty()) rtcp.address = address;
        p.rtcp_dest = rtcp;
    }
    // New media in a re-INVITE or UPDATE: the far end's source is learnt
    // again from its first RTP.  The first SDP changes nothing: RTP may
    // come before the answer that names it.
    if (media_address_usable(before) && !(p.sdp_media_adr == before)) p.forget_media_source();
    p.update_rtp_dest();
}

}  // namespace

bool call_port::process_sdp(const sdp_session& sdp, bool secure) {
    if (sdp.equals(remote_sdp) && sdp.audio_direction() == remote_sdp.audio_direction() &&
        (sdp_state == 1 || sdp_state == 2)) {
        log_domain_message(log_category::media, 8, static_cast<int32_t>(domain), "Port %d: Ignore double SDP",
                           format_arg_int(index));
        return true;
    }
    sdp_state = sdp_state == 3 ? 2 : 1;
    if (t38.is_active()) {
        on_t38_answer(sdp);
        return true;
    }
    bool search_audio = srv_read_registry(setting_search_audio) == "true";
    bool any_audio = false, all_audio = !sdp.media.empty(), t38_offer = false;
    for (const sdp_media& m : sdp.media) {
        any_audio = any_audio || m.type == "audio";
        all_audio = all_audio && m.type == "audio";
        t38_offer = t38_offer || is_t38_media(m);
    }
    bool audio = search_audio ? any_audio : all_audio;
    if (final_response_done && t38_offer && peers.empty()) {
        if (on_t38_offer(sdp)) ::report_dtmf(index, 'G');  // the port event G: fax starts
        return true;
    }
    if (!peers.empty() && (!audio || sdp_relay == 2))
        relay_to_peers(*this, sdp);
    else
        take_audio(*this, sdp, secure);
    return true;
}

bool call_port::audio_offer_unusable() const {
    if (refused_audio_profile.empty()) return false;
    for (const sdp_media& m : remote_sdp.media)
        if (m.type == "audio" && m.protocol == "RTP/AVP") return false;
    return true;
}

bool call_port::open_transparent_ports(int32_t log_index, const str& bind, udp_socket& rtp, udp_socket& rtcp) const {
    if (rtp.is_open()) return false;
    bool opened = false;
    for (int attempt = 0; attempt < 10 && !opened; ++attempt) {
        int32_t number = next_media_port(static_cast<int32_t>(port_range_begin), static_cast<int32_t>(port_range_end));
        opened = rtp.open(number, bind, false) && rtcp.open(number + 1, bind, false);
    }
    if (!opened) {
        rtp.close();
        rtcp.close();
        return false;
    }
    rtp.set_tos(tos);
    rtcp.set_tos(tos);
    log_domain_message(log_category::media, 8, static_cast<int32_t>(domain), "Port %d: Open transparent ports %d and %d",
                       format_arg_int(log_index), format_arg_int(rtp.local_port()),
                       format_arg_int(rtcp.local_port()));
    return true;
}

void call_port::read_peer_capabilities(const sip_message& message) {
    for (const str& token : message.get_header_values(str("Supported"), str("k"), true, ','))
        if (token.trim_set(sdp_trim_set).to_lower() == "100rel") peer_100rel = true;
    for (const str& token : message.get_header_values(str("Allow-Events"), str("u"), true, ','))
        if (token.field(0, ';').trim_set(sdp_trim_set).to_lower() == "telephone-event") peer_telephone_event = true;
    if (!peer_update)
        for (const str& token : message.get_header_values(str("Allow"), str(""), true, ','))
            if (token.field(0, ';').trim_set(sdp_trim_set).to_upper() == "UPDATE") peer_update = true;
    str agent = message.get_header(str("User-Agent"), str(""));
    if (!agent.empty()) user_agent = agent;
}
