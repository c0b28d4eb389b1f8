// libbcg729, the reference G.729A codec of the codec tests: whole streams
// encoded and decoded frame by frame (voice activity detection off).
#pragma once

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> bcg729_encode(const std::vector<int16_t>& samples) {
    bcg729EncoderChannelContextStruct* enc = initBcg729EncoderChannel(0);
    std::vector<uint8_t> frames;
    for (size_t i = 0; i + 80 <= samples.size(); i += 80) {
        uint8_t frame[10];
        uint8_t length = 0;
        bcg729Encoder(enc, samples.data() + i, frame, &length);
        frames.insert(frames.end(), frame, frame + length);
    }
    closeBcg729EncoderChannel(enc);
    return frames;
}

inline std::vector<int16_t> bcg729_decode(const std::vector<uint8_t>& frames) {
    bcg729DecoderChannelContextStruct* dec = initBcg729DecoderChannel();
    std::vector<int16_t> out(frames.size() / 10 * 80);
    for (size_t k = 0; k < frames.size() / 10; ++k)
        bcg729Decoder(dec, frames.data() + 10 * k, 10, 0, 0, 0, out.data() + 80 * k);
    closeBcg729DecoderChannel(dec);
    return out;
}
