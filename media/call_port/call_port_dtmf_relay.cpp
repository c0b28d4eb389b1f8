// DTMF on a call port: digits received as RFC 4733 events, as tones in the
// audio or in INFO requests are reported to the control half and relayed to
// the connected ports in the form each of them takes; in-band digits become
// RFC 4733 events for peers whose trunk asks for that.
//
// Runs under srv_run_mutex, on the RTP thread (received packets) and the
// server timer thread (INFO requests).  Nothing here allocates per packet
// beyond the four-byte event payload of a converted packet.
//
// Hazards: peers are named by index and looked up again; a free or
// out-of-range peer is skipped.  Codes outside the digit table are dropped
// silently: they come from the far end and are not worth a log line each.
#include "channel/reports.h"
#include "channel/server_settings.h"
#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "media/dtmf_codes.h"
#include "media/rtp_receiving.h"

namespace {

// The connected port with this index when it is in use.
call_port* peer_in_use(int32_t i) {
    if (i < 0 || i >= call_port_count) return nullptr;
    call_port& p = call_ports[static_cast<size_t>(i)];
    return p.is_free() ? nullptr : &p;
}

// The telephone-event codec that a port with this codec takes.
int32_t event_codec_for(const call_port& receiver) {
    return receiver.codec == codec_opus ? codec_te48000 : codec_te8000;
}

str event_payload(int32_t code, bool end, int32_t duration) {
    str payload;
    payload += static_cast<char>(code);
    payload += static_cast<char>(end ? 0x8A : 0x0A);
    payload += static_cast<char>(duration >> 8 & 0xFF);
    payload += static_cast<char>(duration & 0xFF);
    return payload;
}

}  // namespace

void call_port::handle_dtmf(int32_t event) {
    int32_t character = dtmf_report_character(event);
    if (character != 0) ::report_dtmf(index, character);
}

void call_port::take_media_dtmf(int32_t event) {
    if (report_dtmf) {
        int64_t heard_ms = static_cast<int64_t>(rx_packets) * ptime;
        if (heard_ms >= srv_read_registry(setting_time_before_dtmf).to_int()) handle_dtmf(event);
    }
    relay_dtmf_info(event);
}

void call_port::detect_inband_dtmf(const str& decoded) {
    feed_dtmf_detector(dtmf_detector, decoded);
    str found = dtmf_detector.take_digits();
    for (int i = 0; i < found.length(); ++i) {
        char c = static_cast<char>(found.at(i));
        if (fax_tone_detect && c == 'F') {
            handle_dtmf('F');
        } else if (inband_dtmf && c != ' ' && c != '?') {
            int32_t code = dtmf_event_code(c);
            take_media_dtmf(code >= 0 ? code : c);
        }
    }
}

// The state of the generated event is the receiving port's own; it advances
// once per packet however many peers convert (each peer would otherwise
// add the packet's duration again), and the packet is forwarded once.
void call_port::convert_inband_dtmf(received_rtp& packet, int decoded_length) {
    int32_t code = dtmf_event_code(dtmf_detector.current_digit());
    // No digit held and no event running: nothing to convert, whichever
    // peer converts (the usual packet, answered before the peers are read).
    if (code < 0 && tx_event_duration <= 0) return;
    const call_port* converting = nullptr;
    for (int32_t i : peers) {
        const call_port* peer = peer_in_use(i);
        if (peer && peer->convert_dtmf) converting = peer;
    }
    if (!converting) return;
    int32_t duration = decoded_length / 160 * 80;
    str payload;
    if (code >= 0) {
        if (code == tx_event_code) {
            tx_event_duration += duration;
            payload = event_payload(code, false, tx_event_duration);
        } else {
            // A new event, or another digit straight after the running one:
            // the latter is marked as ended at its first packet.
            bool follows = tx_event_code >= 0;
            tx_event_code = code;
            tx_event_duration = duration;
            tx_event_timestamp = packet.timestamp;
            payload = event_payload(code, follows, tx_event_duration);
        }
    } else if (tx_event_duration > 0) {
        payload = event_payload(tx_event_code, true, tx_event_duration);
        tx_event_duration = 0;
        tx_event_code = -1;
    } else {
        return;
    }
    packet.payload = payload;
    packet.codec = event_codec_for(*converting);
    packet.timestamp = tx_event_timestamp;
}

void call_port::relay_dtmf_info(int32_t event_code) {
    for (int32_t i : port_snapshot(peers)) {
        call_port* peer = peer_in_use(i);
        if (!peer) continue;
        // Peers that take RFC 4733 at their clock rate get the event from
        // the media forwarding instead.
        if (peer->peer_telephone_event && peer->payload_maps.payload_type_of(event_codec_for(*peer)) < 0)
            peer->send_dtmf_info(event_code);
    }
}

void call_port::relay_aoc_info(const str& body) {
    for (int32_t i : port_snapshot(peers))
        if (call_port* peer = peer_in_use(i)) peer->send_aoc_info(body);
}

void call_port::relay_text_info(const str& body) {
    for (int32_t i : port_snapshot(peers))
        if (call_port* peer = peer_in_use(i)) peer->send_text_info(body);
}
