// Random RTP payloads through the audio decoding switch: the first octet
// picks the codec id (every fixed id, a learned id, ids nobody registered)
// and the whole flag, the rest is the payload.  Any octets decode without a
// fault, the output is whole samples of a size the codec allows, and the
// coder state stays usable from one payload to the next.
#include <cstdint>
#include <cstdlib>

#include "media/audio_coding.h"
#include "media/codec_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static codec_state* state = [] {
        register_codecs();
        rtpmap_codec(str("x-learned/8000"));
        return new codec_state;
    }();
    if (size == 0) return 0;
    int32_t codec = (data[0] & 0x1F) - 2;  // -2 ... 29
    bool whole = (data[0] & 0x20) != 0;
    if (data[0] & 0x40) state->reset_all();
    str payload(data + 1, static_cast<int>(size - 1));
    int waiting = state->decode_buffer.length();
    str out = decode_audio(*state, codec, payload, whole);
    int n = payload.length();
    int most = 0;
    switch (codec) {
        case codec_internal:
            most = n;
            break;
        case codec_l16:
        case codec_l16l:
        case codec_l16b:
            most = n & ~1;
            break;
        case codec_gsm:  // the packet's samples or, for an empty one, what waits
            most = n == 0 ? waiting : 2 * 160 * (n % 33 == 0 ? n / 33 : n / 65 * 2);
            break;
        case codec_g729:
            most = n / 10 * 160;
            break;
        case codec_opus:
            most = n == 0 ? waiting : 2 * 960;
            break;
        case codec_g726_32:
            most = 4 * n;
            break;
        case codec_cn:
            most = 0;
            break;
        default:
            most = 2 * n;
            break;
    }
    // The internal format passes the payload on as it is, odd or not.
    if ((codec != codec_internal && out.length() % 2 != 0) || out.length() > most) abort();
    if (state->has_backlog()) state->take_backlog();
    return 0;
}
