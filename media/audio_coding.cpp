// Audio encoding and decoding for every codec of the registry
// (audio_coding.h).
#include "media/audio_coding.h"

#include <array>

#include "channel/profiling.h"
#include "media/codec_registry.h"
#include "media/codecs/g711.h"
#include "media/codecs/sample_io.h"
#include "media/g729/g729_channel.h"

namespace {

constexpr int gsm_frame_samples = 160;
constexpr int gsm_frame_bytes = 33;
constexpr int wav49_pair_bytes = 65;
constexpr int piece_bytes = 160;  // 10 ms of samples

// Byte order of the three linear formats on the wire.
enum class wire_order : uint8_t { big, little };

str linear_decode(const str& payload, wire_order order) {
    int n = payload.length() / 2;
    const uint8_t* in = byte_data(payload);
    return filled_str(2 * n, [&](uint8_t* out) {
        for (int i = 0; i < n; ++i) {
            int first = in[2 * i], second = in[2 * i + 1];
            int value = order == wire_order::big ? first << 8 | second : second << 8 | first;
            store_sample(out, i, static_cast<int16_t>(value));
        }
    });
}

str linear_encode(const str& samples, wire_order order) {
    int n = samples.length() / 2;
    const uint8_t* in = byte_data(samples);
    return filled_str(2 * n, [&](uint8_t* out) {
        for (int i = 0; i < n; ++i) {
            auto v = static_cast<uint16_t>(load_sample(in, i));
            uint8_t high = static_cast<uint8_t>(v >> 8), low = static_cast<uint8_t>(v);
            out[2 * i] = order == wire_order::big ? high : low;
            out[2 * i + 1] = order == wire_order::big ? low : high;
        }
    });
}

// Replaces the waiting samples by a packet's and hands out all of them or
// the first 10 ms.
str hand_out(codec_state& state, const str& decoded, bool whole, bool replace) {
    if (replace) state.decode_buffer = decoded;
    if (whole) {
        str all = state.decode_buffer;
        state.decode_buffer.clear();
        return all;
    }
    return state.take_backlog();
}

// The GSM coders are made when a stream first codes GSM: most dialogs never
// do, and a fresh libgsm state is the cleared one.
gsm gsm_decoder_of(codec_state& state) {
    if (!state.gsm_decoder) state.gsm_decoder = gsm_create();
    return state.gsm_decoder;
}
gsm gsm_encoder_of(codec_state& state) {
    if (!state.gsm_encoder) state.gsm_encoder = gsm_create();
    return state.gsm_encoder;
}

void drop_gsm(gsm& coder) {
    if (coder) gsm_destroy(coder);
    coder = nullptr;
}

str gsm_decode_payload(codec_state& state, const str& payload) {
    gsm decoder = gsm_decoder_of(state);
    int length = payload.length();
    const uint8_t* in = byte_data(payload);
    int off = 0, on = 1;
    if (length % gsm_frame_bytes == 0) {
        gsm_option(decoder, GSM_OPT_WAV49, &off);
        int frames = length / gsm_frame_bytes;
        return filled_str(frames * gsm_frame_samples * 2, [&](uint8_t* out) {
            gsm_signal samples[gsm_frame_samples];
            for (int k = 0; k < frames; ++k) {
                gsm_byte frame[gsm_frame_bytes];
                memcpy(frame, in + k * gsm_frame_bytes, gsm_frame_bytes);
                gsm_decode(decoder, frame, samples);
                memcpy(out + k * gsm_frame_samples * 2, samples, sizeof samples);
            }
        });
    }
    // Microsoft GSM (WAV format 49): pairs of frames in 65 bytes, the first
    // in 33, the second from byte 33 on in 32.
    int pairs = length / wav49_pair_bytes;
    gsm_option(decoder, GSM_OPT_WAV49, &on);
    return filled_str(pairs * 2 * gsm_frame_samples * 2, [&](uint8_t* out) {
        gsm_signal samples[gsm_frame_samples];
        for (int k = 0; k < pairs; ++k) {
            gsm_byte pair[wav49_pair_bytes];
            memcpy(pair, in + k * wav49_pair_bytes, wav49_pair_bytes);
            gsm_option(decoder, GSM_OPT_FRAME_INDEX, &off);
            gsm_decode(decoder, pair, samples);
            memcpy(out + 2 * k * gsm_frame_samples * 2, samples, sizeof samples);
            gsm_decode(decoder, pair + gsm_frame_bytes, samples);
            memcpy(out + (2 * k + 1) * gsm_frame_samples * 2, samples, sizeof samples);
        }
    });
}

str gsm_encode_samples(codec_state& state, const str& samples) {
    state.encode_buffer += samples;
    int frames = state.encode_buffer.length() / (gsm_frame_samples * 2);
    if (frames == 0) return str();
    gsm encoder = gsm_encoder_of(state);
    const uint8_t* in = byte_data(state.encode_buffer);
    str out = filled_str(frames * gsm_frame_bytes, [&](uint8_t* bytes) {
        for (int k = 0; k < frames; ++k) {
            gsm_signal frame[gsm_frame_samples];
            memcpy(frame, in + k * gsm_frame_samples * 2, sizeof frame);
            gsm_byte coded[gsm_frame_bytes];
            gsm_encode(encoder, frame, coded);
            memcpy(bytes + k * gsm_frame_bytes, coded, gsm_frame_bytes);
        }
    });
    state.encode_buffer = state.encode_buffer.mid(frames * gsm_frame_samples * 2);
    return out;
}

str g726_decode_payload(codec_state& state, const str& payload) {
    int n = payload.length();
    const uint8_t* in = byte_data(payload);
    return filled_str(4 * n, [&](uint8_t* out) {
        for (int i = 0; i < n; ++i) {
            store_sample(out, 2 * i, g726_decode_code(state.g726_decoder, in[i] >> 4));
            store_sample(out, 2 * i + 1, g726_decode_code(state.g726_decoder, in[i] & 0x0F));
        }
    });
}

str g726_encode_samples(codec_state& state, const str& samples) {
    int pairs = samples.length() / 4;
    const uint8_t* in = byte_data(samples);
    return filled_str(pairs, [&](uint8_t* out) {
        for (int i = 0; i < pairs; ++i) {
            int first = g726_encode_sample(state.g726_encoder, load_sample(in, 2 * i));
            int second = g726_encode_sample(state.g726_encoder, load_sample(in, 2 * i + 1));
            out[i] = static_cast<uint8_t>(first << 4 | second);
        }
    });
}

// A G.729 state, made and initialised on first use.
g729_state& made_g729(std::unique_ptr<g729_state>& state) {
    if (!state) {
        state = std::make_unique<g729_state>();
        g729_init(*state);
    }
    return *state;
}

// A G.722 coder, made in its start state on first use.
g722_codec& made_g722(std::unique_ptr<g722_codec>& state) {
    if (!state) state = std::make_unique<g722_codec>();
    return *state;
}

str g722_decode_payload(codec_state& state, const str& payload) {
    g722_codec& g722 = made_g722(state.g722_state);
    int n = payload.length();
    return filled_str(2 * n, [&](uint8_t* out) {
        int16_t samples[piece_bytes];
        for (int done = 0; done < n; done += piece_bytes) {
            int count = n - done < piece_bytes ? n - done : piece_bytes;
            g722.decode(count, samples, byte_data(payload) + done);
            memcpy(out + 2 * done, samples, static_cast<size_t>(2 * count));
        }
    });
}

str g722_encode_samples(codec_state& state, const str& samples) {
    g722_codec& g722 = made_g722(state.g722_state);
    int n = samples.length() / 2;
    return filled_str(n, [&](uint8_t* out) {
        int16_t block[piece_bytes];
        for (int done = 0; done < n; done += piece_bytes) {
            int count = n - done < piece_bytes ? n - done : piece_bytes;
            memcpy(block, byte_data(samples) + 2 * done, static_cast<size_t>(2 * count));
            g722.encode(count, block, out + done);
        }
    });
}

opus_adapter* opus_of(codec_state& state) {
    if (!state.opus_coder) opus_adapter_create(state.opus_coder);
    return state.opus_coder;
}

enum class coding_direction : int { encode, decode };

// A coder's name in its profile counters ("decode gsm", "encode alaw").
const char* coder_profile_name(fixed_codec_id id, coding_direction direction) {
    switch (id) {
        case codec_internal:
            return "internal";
        case codec_l16:
        case codec_l16l:
        case codec_l16b:
            return "l16";
        case codec_gsm:
            return "gsm";
        case codec_g729:
            return direction == coding_direction::decode ? "g729a" : "g729";
        case codec_opus:
            return "opus";
        case codec_pcma:
            return "alaw";
        case codec_g726_32:
            return "g726";
        case codec_g722:
            return "g722";
        case codec_cn:
            return "cn";
        case codec_te8000:
        case codec_te16000:
        case codec_te24000:
        case codec_te48000:
        case codec_pcmu:
        case fixed_codec_end:
            return "ulaw";
    }
    return "ulaw";
}

// The codec whose counter a coding counts in: the telephone events code as
// µ-law and count with it.
fixed_codec_id counted_as(fixed_codec_id id) {
    bool event = id == codec_te8000 || id == codec_te16000 || id == codec_te24000 || id == codec_te48000;
    return event ? codec_pcmu : id;
}

// The profile counter of a coder in one direction, all of them registered
// at the first coding.
int32_t coder_profile_counter(fixed_codec_id id, coding_direction direction) {
    static const auto counters = [] {
        std::array<std::array<int32_t, fixed_codec_end>, 2> c{};
        for (coding_direction d : {coding_direction::encode, coding_direction::decode}) {
            for (int i = 0; i < fixed_codec_end; ++i) {
                fixed_codec_id codec = static_cast<fixed_codec_id>(i);
                c[static_cast<size_t>(d)][static_cast<size_t>(i)] =
                    counted_as(codec) != codec
                        ? -1
                        : register_profile_counter(d == coding_direction::decode ? "decode" : "encode",
                                                   coder_profile_name(codec, d));
            }
        }
        return c;
    }();
    return counters[static_cast<size_t>(direction)][static_cast<size_t>(counted_as(id))];
}

}  // namespace

codec_state::codec_state() { reset_all(); }

codec_state::~codec_state() {
    drop_gsm(gsm_decoder);
    drop_gsm(gsm_encoder);
    opus_adapter_release(opus_coder);
}

void codec_state::reset_all() {
    // libgsm offers no reset: the next GSM use makes a new state, which is
    // the cleared one.
    drop_gsm(gsm_decoder);
    drop_gsm(gsm_encoder);
    encode_buffer.clear();
    decode_buffer.clear();
    g726_reset(g726_encoder);
    g726_reset(g726_decoder);
    g726_set_code_size(g726_encoder, 4);
    g726_set_code_size(g726_decoder, 4);
    // The next G.729 or G.722 use makes a fresh state.
    g729_encoder.reset();
    g729_decoder.reset();
    g722_state.reset();
    // Dropped rather than reset: a reset would keep the samples still
    // waiting for a packet, and a new dialog must not send the end of the
    // last one.  The next Opus use makes a fresh adapter.
    opus_adapter_release(opus_coder);
}

void codec_state::reset_coder(int32_t codec) {
    if (codec == codec_gsm) {
        drop_gsm(gsm_decoder);  // the next decode makes a fresh one
    } else if (codec == codec_g729) {
        g729_encoder.reset();  // the next encode makes a fresh one
    } else if (codec == codec_opus) {
        opus_adapter_reset_decoder(opus_coder);
    }
}

str codec_state::take_backlog() {
    str piece = decode_buffer.left(piece_bytes);
    decode_buffer = decode_buffer.mid(piece.length());
    return piece;
}

str decode_audio(codec_state& state, int32_t codec, const str& payload, bool whole) {
    fixed_codec_id id = codec >= 0 && codec < fixed_codec_end ? static_cast<fixed_codec_id>(codec) : codec_pcmu;
    profile_scope scope(coder_profile_counter(id, coding_direction::decode));
    switch (id) {
        case codec_internal:
            return payload;
        case codec_l16:
        case codec_l16b:
            return linear_decode(payload, wire_order::big);
        case codec_l16l:
            return linear_decode(payload, wire_order::little);
        case codec_gsm: {
            bool fresh = !payload.empty();
            return hand_out(state, fresh ? gsm_decode_payload(state, payload) : str(), whole, fresh);
        }
        case codec_g729:
            return g729_decode_payload(made_g729(state.g729_decoder), payload);
        case codec_opus: {
            bool fresh = !payload.empty();
            return hand_out(state, fresh ? opus_adapter_decode(opus_of(state), payload) : str(), whole, fresh);
        }
        case codec_pcma:
            return alaw_to_linear(payload);
        case codec_g726_32:
            return g726_decode_payload(state, payload);
        case codec_g722:
            return g722_decode_payload(state, payload);
        case codec_cn:
            return str();
        case codec_te8000:
        case codec_te16000:
        case codec_te24000:
        case codec_te48000:
        case codec_pcmu:
        case fixed_codec_end:
            return ulaw_to_linear(payload);
    }
    return str();
}

str encode_audio(codec_state& state, int32_t codec, const str& samples) {
    fixed_codec_id id = codec >= 0 && codec < fixed_codec_end ? static_cast<fixed_codec_id>(codec) : codec_pcmu;
    // GSM collects its frames in the buffer; every other branch but Opus
    // and G.722 starts from an empty one (the linear formats only when they
    // code something).
    bool linear = id == codec_l16 || id == codec_l16l || id == codec_l16b;
    if (id != codec_gsm && id != codec_opus && id != codec_g722 && !(linear && samples.empty()))
        state.encode_buffer.clear();
    profile_scope scope(coder_profile_counter(id, coding_direction::encode));
    switch (id) {
        case codec_internal:
            return samples;
        case codec_l16:
        case codec_l16b:
            return linear_encode(samples, wire_order::big);
        case codec_l16l:
            return linear_encode(samples, wire_order::little);
        case codec_gsm:
            return gsm_encode_samples(state, samples);
        case codec_g729:
            return g729_encode_payload(made_g729(state.g729_encoder), samples);
        case codec_opus:
            return opus_adapter_encode(opus_of(state), samples);
        case codec_pcma:
            return linear_to_alaw(samples);
        case codec_g726_32:
            return g726_encode_samples(state, samples);
        case codec_g722:
            return g722_encode_samples(state, samples);
        case codec_cn:
            return str();
        case codec_te8000:
        case codec_te16000:
        case codec_te24000:
        case codec_te48000:
        case codec_pcmu:
        case fixed_codec_end:
            return linear_to_ulaw(samples);
    }
    return str();
}
