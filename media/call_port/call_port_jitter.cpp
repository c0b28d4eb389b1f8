// The jitter buffer of a call port: four packets put back into sequence
// order before their audio reaches the consumers that need linear samples
// (fax, DTMF and tone detection, recording, listeners, conference).
//
// Nothing here runs on a clock: a held packet is played as soon as its
// successor is held, so the buffer adds one packet of delay, and a lost
// packet is skipped only when the buffer overflows (three packets later).
// Slot 0 is never compared on insertion: a packet older than the oldest
// held one stays behind it until an overflow discards slot 0.
//
// Cost: no allocation beyond the payload strings (shared, not copied), one
// decode per played packet.  Called under srv_run_mutex on the RTP thread.
#include <utility>

#include "channel/profiling.h"
#include "media/call_port/call_port.h"

namespace {

// Rendering of one telephone event stops at this many bytes per played
// packet (320 ms), whatever duration the packet claims.
constexpr int jitter_event_bytes_max = 5120;
constexpr int jitter_tone_step_samples = 80;

// The cumulative duration of an RFC 4733 payload in 8 kHz samples; 0 when
// the payload is too short to carry one.  The field counts in the event
// codec's own clock (48 kHz beside Opus), our audio is at 8 kHz.
int32_t jitter_event_duration(int32_t codec, const str& payload) {
    if (payload.length() < 4) return 0;
    int32_t units = (payload.at(2) << 8) | payload.at(3);
    switch (codec) {
        case codec_te16000: return units / 2;
        case codec_te24000: return units / 3;
        case codec_te48000: return units / 6;
        default: return units;
    }
}

// Appends a piece of audio; the first piece is taken as it is, since an
// append copies (the usual case: one packet's audio per call).
void append_audio(str& to, str&& piece) {
    if (to.empty())
        to = std::move(piece);
    else
        to += piece;
}

}  // namespace

void call_port::run_through_jitter_buffer(int32_t sequence, int32_t codec, const str& payload, bool new_stream,
                                          str& decoded, bool& gap) {
    static const int32_t counter = register_profile_counter("call_port::run_through_jitter_buffer");
    profile_scope scope(counter);
    if (new_stream) {
        jitter_count = 0;
        jitter_history_count = 0;
    }
    for (int32_t i = 0; i < jitter_history_count; i++)
        if (jitter_history[i] == sequence) return;
    for (uint32_t i = 0; i < jitter_count; i++)
        if (jitter_slots[i].extended_seq == sequence) return;
    if (jitter_count == jitter_slot_count) {
        for (int i = 1; i < jitter_slot_count; i++) jitter_slots[i - 1] = std::move(jitter_slots[i]);
        jitter_slots[jitter_slot_count - 1].payload.clear();
        jitter_count = jitter_slot_count - 1;
        gap = true;
    }
    uint32_t at = jitter_count;
    for (uint32_t j = 1; j < jitter_count; j++) {
        if (jitter_slots[j].extended_seq > sequence) {
            at = j;
            break;
        }
    }
    for (uint32_t j = jitter_count; j > at; j--) jitter_slots[j] = std::move(jitter_slots[j - 1]);
    jitter_slots[at].extended_seq = sequence;
    jitter_slots[at].codec = codec;
    jitter_slots[at].payload = payload.substr_shared(0, payload.length());
    jitter_count++;
    while (jitter_count >= 2 && jitter_slots[1].extended_seq == jitter_slots[0].extended_seq + 1)
        append_audio(decoded, flush_jitter_buffer(1));
}

str call_port::flush_jitter_buffer(int n) {
    static const int32_t counter = register_profile_counter("call_port::flush_jitter_buffer");
    profile_scope scope(counter);
    str out;
    for (; n > 0 && jitter_count > 0; n--) {
        jitter_slot& oldest = jitter_slots[0];
        if (is_voice_codec(oldest.codec)) {
            append_audio(out, decode_audio(decoder, oldest.codec, oldest.payload, true));
            rx_event_rendered = 0;
            rx_event_tone.reset();
        } else if (!rfc4733_payload_types.empty() && is_telephone_event(oldest.codec)) {
            int32_t event = oldest.payload.at(0);
            int32_t duration = jitter_event_duration(oldest.codec, oldest.payload);
            int rendered_here = 0;
            while (rx_event_rendered < duration && rendered_here < jitter_event_bytes_max) {
                str step = generate_tone(rx_event_tone, event);
                out += step;
                rendered_here += step.length();
                rx_event_rendered += jitter_tone_step_samples;
            }
        }
        if (jitter_history_count == jitter_slot_count) {
            for (int i = 1; i < jitter_slot_count; i++) jitter_history[i - 1] = jitter_history[i];
            jitter_history_count--;
        }
        jitter_history[jitter_history_count++] = oldest.extended_seq;
        for (uint32_t i = 1; i < jitter_count; i++) jitter_slots[i - 1] = std::move(jitter_slots[i]);
        jitter_count--;
        jitter_slots[jitter_count].payload.clear();
    }
    return out;
}
