// Decoding and encoding of G.729A payloads frame by frame (g729_channel.h).
#include "media/g729/g729_channel.h"

#include <cstring>

#include "media/g729/g729_decoder.h"
#include "media/g729/g729_encoder.h"
#include "media/g729/g729_frame.h"
#include "media/g729/g729_pre_process.h"

str g729_decode_payload(g729_state& record, const str& payload) {
    int frames = payload.length() / g729_frame_octets;
    str out;
    if (frames == 0) return out;
    constexpr int frame_bytes = g729_frame_samples * 2;
    out.writable(frames * frame_bytes);
    char* dst = out.c_str_writable();
    const auto* src = reinterpret_cast<const uint8_t*>(payload.c_str());
    for (int k = 0; k < frames; ++k) {
        // The frame routines find their state through this pointer, not through a parameter, so it
        // must be set before the first of them runs.
        g729_current_state = &record;
        g729_unpack_frame(src + k * g729_frame_octets, record.parm + 1);
        // Erased frames and parity errors are never signalled.
        record.parm[0] = 0;
        record.parm[4] = 0;
        int16_t* synth = record.synth_buf + g729_synth_history;
        g729_decode_frame(record.parm, synth, record.Az_dec, record.T2);
        // The post-filter needs the filters and lags that g729_decode_frame has just left in
        // Az_dec and T2, and g729_post_process works in place on its output, so the three calls
        // cannot be reordered.
        g729_post_filter(synth, record.Az_dec, record.T2);
        g729_post_process(synth, g729_frame_samples);
        memcpy(dst + k * frame_bytes, synth, frame_bytes);
    }
    return out;
}

str g729_encode_payload(g729_state& record, const str& samples) {
    // Both divisions round down: 330 octets are 165 samples, hence 2 frames, and the last 5
    // samples go uncoded.
    int frames = samples.length() / 2 / g729_frame_samples;
    str out;
    if (frames == 0) return out;
    out.writable(frames * g729_frame_octets);
    auto* dst = reinterpret_cast<uint8_t*>(out.c_str_writable());
    const char* src = samples.c_str();
    constexpr int frame_bytes = g729_frame_samples * 2;
    for (int k = 0; k < frames; ++k) {
        g729_current_state = &record;
        int16_t* new_speech = record.old_speech + g729_speech_new;
        // g729_encode_frame shifts old_speech down by a frame when it ends, so the samples of
        // every frame go to the same place.
        memcpy(new_speech, src + k * frame_bytes, frame_bytes);
        g729_pre_process(new_speech, g729_frame_samples);
        g729_encode_frame(record.prm);
        g729_pack_frame(record.prm, dst + k * g729_frame_octets);
    }
    return out;
}
