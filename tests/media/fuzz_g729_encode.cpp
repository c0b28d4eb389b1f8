// Any samples through the G.729A encoder and back through the decoder: no
// fault, one 10-octet frame per 80 samples, 80 samples per frame again.
// The input may hold any audio a peer sends (after decoding), including
// full-scale steps and clipping.
#include <cstdint>
#include <cstdlib>

#include "media/g729/g729_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static g729_state encoder = [] {
        g729_state r;
        g729_init(r);
        return r;
    }();
    static g729_state decoder = [] {
        g729_state r;
        g729_init(r);
        return r;
    }();
    str samples(data, static_cast<int>(size));
    str payload = g729_encode_payload(encoder, samples);
    if (payload.length() != static_cast<int>(size) / 160 * 10) abort();
    str pcm = g729_decode_payload(decoder, payload);
    if (pcm.length() != static_cast<int>(size) / 160 * 160) abort();
    return 0;
}
