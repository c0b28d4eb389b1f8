// The voice-quality session report of a call port (RFC 6035
// "VQSessionReport: CallTerm"), carried in the hang-up message to the
// control half: times, identities, codec and addresses, this port's
// metrics from its last RTCP report and the far end's from its last VoIP
// metrics block, and the SIP setup and disconnect figures.  A snapshot:
// building it changes nothing.  Server half, under srv_run_mutex.
#include "media/vq_report.h"

#include "core/clock.h"
#include "core/encoding.h"
#include "core/time_zone.h"
#include "sip/server_identity.h"
#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"
#include "media/voice_quality.h"
#include "net/host_address.h"

namespace {

// "%04d-%02d-%02dT%02d:%02d:%02dZ" of seconds since 1970 in the zone "GMT"
// (the empty zone name falls back to it).
str vq_time_text(uint32_t seconds) {
    local_time t = get_localtime3(seconds, str());
    return str("%04d-%02d-%02dT%02d:%02d:%02dZ", format_arg_int(t.year), format_arg_int(t.month),
               format_arg_int(t.day), format_arg_int(t.hour), format_arg_int(t.minute), format_arg_int(t.second));
}

// The space goes in only when something is already there, so callers can leave out any optional
// word, even the first, without a stray space.
void vq_add_word(str& words, const str& word) {
    if (!words.empty()) words += ' ';
    words += word;
}

}  // namespace

// Describes the call setup, which only an outgoing call has on this side. A figure below 0 counts
// as not measured and is left out, while 0 is a real value and is printed.
str call_port::vq_sip_metrics() const {
    str words;
    if (is_incoming) return words;
    if (!setup_result.empty()) vq_add_word(words, str("SVA=%s", format_arg_str(setup_result)));
    if (setup_delay_ms >= 0) vq_add_word(words, str("SRD=%d", format_arg_int(setup_delay_ms)));
    if (setup_fail_count >= 0) vq_add_word(words, str("SFC=%d", format_arg_int(setup_fail_count)));
    return words;
}

// The cause picks the SDC code, and any cause not listed here reads as OK. For example "nomedia"
// with a delay of 35 and no reason text gives "SDC=NM SDD=35".
str call_port::vq_sip_term() const {
    const char* code = hangup_cause == "oneway"     ? "AM"
                       : hangup_cause == "nomedia"  ? "NM"
                       : hangup_cause == "duration" ? "CO"
                                                    : "OK";
    str words("SDC=%s", format_arg_cstr(code));
    if (disconnect_delay_ms >= 0) vq_add_word(words, str("SDD=%d", format_arg_int(disconnect_delay_ms)));
    if (!disconnect_reason.empty()) vq_add_word(words, str("SDR=%s", format_arg_str(disconnect_reason)));
    return words;
}

str call_port::vq_session_report() const {
    str out("VQSessionReport: CallTerm\r\nLocalMetrics:\r\n");
    // An answer time of 0 means the call was not answered, so there is no span to report and the
    // line is left out.
    if (answer_time != 0) {
        uint64_t stop = now_ms() / 1000;
        // STOP is the moment the report is built. START is counted back from it by the seconds
        // since the answer, so both stamps rest on one reading of the wall clock: a stop of 1000
        // and an answer 60 s ago give 940.
        uint64_t start = stop - static_cast<uint64_t>(ns_diff_s(clock_ns(), answer_time));
        out += str("Timestamps:START=%s STOP=%s\r\n", format_arg_str(vq_time_text(static_cast<uint32_t>(start))),
                   format_arg_str(vq_time_text(static_cast<uint32_t>(stop))));
    }
    out += str("CallID:%s\r\n", format_arg_str(call_id));
    out += str("FromID:%s\r\n", format_arg_str(remote_party.to_string()));
    out += str("ToID:%s\r\n", format_arg_str(local_party.to_string()));
    // A negative payload type means the codec has no mapping on this call, and then the whole
    // SessionDesc line is dropped.
    int32_t payload_type = payload_maps.payload_type_of(codec);
    if (payload_type >= 0) {
        str name = codec_rtpmap_name(codec);
        // Only the encoding name belongs in PD, so "PCMU/8000" is cut to "PCMU".
        int slash = name.find_char('/');
        if (slash >= 0) name = name.left(slash);
        // PPS is the whole number of packets per second: 20 ms gives 50 and 30 ms gives 33. The
        // test for 0 keeps an unset packet time from dividing by zero.
        out += str("SessionDesc:PT=%d PD=%s SR=8000 FD=%d FO=%d FPP=1 PPS=%d PLC=3\r\n", format_arg_int(payload_type),
                   format_arg_str(name), format_arg_int(ptime), format_arg_uint(tx_payload_size),
                   format_arg_int(ptime == 0 ? 0 : 1000 / ptime));
    }
    if (!rtp_learned_adr.is_empty()) {
        // The IPv4 socket's port is taken when that socket is open, otherwise the IPv6 one's.
        int32_t local_port = rtp_socket.is_open() ? rtp_socket.local_port() : rtp_socket6.local_port();
        out += str("LocalAddr:IP=%s PORT=%d SSRC=0x%s\r\n",
                   format_arg_str(ip_bytes_to_string(get_ip_adr(rtp_learned_adr.address), false)),
                   format_arg_int(local_port), format_arg_str(hex_encode(ssrc, false)));
        out += str("RemoteAddr:IP=%s PORT=%d SSRC=0x%s\r\n",
                   format_arg_str(ip_bytes_to_string(rtp_learned_adr.address, false)),
                   format_arg_int(rtp_learned_adr.port), format_arg_str(hex_encode(remote_ssrc, false)));
    }
    out += str("x-UserAgent:%s\r\n", format_arg_str(server_identity()));
    // An outgoing call gets this line even when no setup figure is known; the list is then empty.
    if (!is_incoming) out += str("x-SIPmetrics:%s\r\n", format_arg_str(vq_sip_metrics()));
    out += str("x-SIPterm:%s\r\n", format_arg_str(vq_sip_term()));
    out += voip_metrics_text(rtcp_sr_state.local_voip_metrics, quality.jitter_ms());
    // The text is built first because the RemoteMetrics heading and the far end's user agent make
    // sense only with lines between them.
    str remote = voip_metrics_text(rtcp_sr_state.remote_voip_metrics, rtcp_sr_state.remote_jitter);
    if (!remote.empty()) {
        out += "RemoteMetrics:\r\n";
        out += remote;
        if (!user_agent.empty()) out += str("x-UserAgent:%s\r\n", format_arg_str(user_agent));
    }
    return out;
}

str port_vq_session_report(int32_t index) {
    // The sign is tested before the cast, since a negative index would turn into a huge size_t.
    // The table may also hold fewer ports than the limit, hence the second bound.
    if (index < 0 || index >= call_port_count || static_cast<size_t>(index) >= call_ports.size()) return str();
    return call_ports[static_cast<size_t>(index)].vq_session_report();
}
