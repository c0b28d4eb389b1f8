// WAV headers, chunk walks and conversions (wav_files.h).
#include "media/wav_files.h"

#include <gsm.h>

#include <algorithm>

#include "core/file.h"
#include "core/log.h"
#include "media/codecs/g711.h"
#include "media/codecs/sample_io.h"

namespace {

// Goes from the highest byte down, shifting the earlier ones up. The cast to uint8_t keeps a byte
// of 0x80 or more from being sign-extended over the others.
uint32_t le32(const str& data, int64_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(data.at(static_cast<int>(at) + i));
    return v;
}
int32_t le16(const str& data, int64_t at) {
    return static_cast<uint8_t>(data.at(static_cast<int>(at))) | static_cast<uint8_t>(data.at(static_cast<int>(at) + 1)) << 8;
}
// Writes the lowest byte first, so 36 becomes 24 00 00 00 in hex.
void put32(str& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}
void put16(str& out, uint32_t v) {
    out += static_cast<char>(v);
    out += static_cast<char>(v >> 8);
}
// The length test also covers the walks, which read the RIFF size at 4 and start at 12 once this
// holds.
bool is_riff_wave(const str& data) {
    return data.length() >= 12 && data.substr(0, 4) == "RIFF" && data.substr(8, 4) == "WAVE";
}

// One chunk of a walk.  `next` is where the following chunk starts; `last`
// is set when the walk must end after this chunk (its size ran past the
// end or did not fit).
struct wav_chunk {
    str id;
    str body;
    // Position of the body in the whole data; the walks add the size to it to reach the next
    // chunk.
    int64_t body_at = 0;
    // The size the chunk header claims. It exceeds the body's length when the chunk was cut at the
    // end of the walk.
    int64_t size = 0;
    bool last = false;
};

// Reads the chunk header at `pos` of `data`, whose walk ends at `end` (at
// most the data length).  False when no chunk can start there.
bool read_chunk(const str& data, int64_t pos, int64_t end, wav_chunk& chunk) {
    // The identifier and the size take 8 bytes, so a shorter tail is no chunk.
    if (pos + 8 > end) return false;
    chunk.id = data.substr(static_cast<int>(pos), 4);
    uint32_t size = le32(data, pos + 4);
    chunk.body_at = pos + 8;
    chunk.last = false;
    // Such a size would turn negative in the 32-bit lengths used for the body. Returning false
    // only ends the walk: what earlier chunks delivered still stands.
    if (size & 0x80000000u) {
        log_message(log_category::media, 3, "Media: WAV chunk %s has a size that does not fit (%u)",
                    format_arg_str(chunk.id), format_arg_uint(size));
        return false;
    }
    chunk.size = size;
    int64_t available = end - chunk.body_at;
    // With the body at 44, the end at 544 and a claimed size of 1000, the body gets 500 bytes and
    // the chunk is marked as the last.
    if (chunk.size > available) {
        chunk.last = true;
        chunk.body = data.substr(static_cast<int>(chunk.body_at), static_cast<int>(available));
    } else {
        chunk.body = data.substr(static_cast<int>(chunk.body_at), static_cast<int>(chunk.size));
    }
    return true;
}

// Walk A's format rules.
enum class fmt_rule { any_stored, linear_mono, ulaw_mono, linear_stereo, linear_mono_any_rate };

bool rule_holds(fmt_rule rule, int32_t tag, int32_t channels, int32_t rate) {
    switch (rule) {
        case fmt_rule::any_stored:
            return (tag == 1 || tag == 2 || tag == 7 || tag == 49) && channels == 1 && rate == 8000;
        case fmt_rule::linear_mono:
            return tag == 1 && channels == 1 && rate == 8000;
        case fmt_rule::ulaw_mono:
            return tag == 7 && channels == 1 && rate == 8000;
        case fmt_rule::linear_stereo:
            return tag == 1 && channels == 2 && rate == 8000;
        case fmt_rule::linear_mono_any_rate:
            return tag == 1 && channels == 1;
    }
    return false;
}

enum class walk_result { not_wav, rejected, accepted };
// The defaults remain when a walk meets no "fmt " chunk, so callers that need the tag or rate must
// look at fmt_seen first.
struct walk_a_state {
    bool fmt_seen = false;
    int32_t tag = 0;
    int32_t rate = 0;
    str data;
};

// Walk A: bounded by the RIFF size and by the data; the last "fmt " and
// "data" chunks count.
walk_result walk_a(const str& data, fmt_rule rule, walk_a_state& state) {
    if (!is_riff_wave(data)) return walk_result::not_wav;
    // The RIFF size leaves out the first 8 bytes, hence the addition. It is done in 64 bits
    // because a size near 0xFFFFFFFF would wrap in 32 and end the walk at once.
    int64_t end = std::min<int64_t>(int64_t{le32(data, 4)} + 8, data.length());
    int64_t pos = 12;
    wav_chunk chunk;
    while (pos < end && read_chunk(data, pos, end, chunk)) {
        if (chunk.id == "fmt ") {
            int32_t tag = static_cast<uint8_t>(chunk.body.at(0));
            int32_t channels = static_cast<uint8_t>(chunk.body.at(2));
            int32_t rate = le16(chunk.body, 4);
            // The first "fmt " chunk that breaks the rule rejects the data, whatever follows it.
            // The state may then be partly filled and must not be used.
            if (!rule_holds(rule, tag, channels, rate)) return walk_result::rejected;
            state.fmt_seen = true;
            state.tag = tag;
            state.rate = rate;
        } else if (chunk.id == "data") {
            state.data = chunk.body;
        }
        if (chunk.last) break;
        // No pad byte is skipped after an odd size. Each step moves on by at least the 8 header
        // bytes, so a chunk of size 0 cannot hold the loop.
        pos = chunk.body_at + chunk.size;
    }
    // Reached without a "fmt " or "data" chunk as well; acceptance only means that no format chunk
    // broke the rule.
    return walk_result::accepted;
}

bool passes(const str& data, fmt_rule rule) {
    walk_a_state state;
    return walk_a(data, rule, state) == walk_result::accepted;
}

int32_t bytes_per_second(int32_t tag) {
    switch (tag) {
        case wav_gsm_mono:
            // One second is 8000 / 320 = 25 blocks of 65 bytes, which makes 1625.
            return 1625;
        case wav_ulaw_mono:
            return 8000;
        case wav_linear_mono:
            return 16000;
        case wav_linear_stereo:
            return 32000;
        default:
            return 0;
    }
}

// GSM blocks of WAV data (two frames of libgsm's WAV49 layout each) into
// 640 bytes of samples per block, with a fresh decoder.
str decode_gsm_blocks(const str& payload, int32_t blocks) {
    // The caller must make sure that the payload holds all the blocks and that blocks * 640 fits
    // in 32 bits. The decoder carries state from frame to frame, so the blocks have to be decoded
    // in order.
    gsm decoder = gsm_create();
    int on = 1;
    gsm_option(decoder, GSM_OPT_WAV49, &on);
    const uint8_t* in = byte_data(payload);
    str out = filled_str(blocks * 640, [&](uint8_t* bytes) {
        gsm_signal samples[160];
        gsm_byte block[wav_gsm_block_bytes];
        for (int32_t k = 0; k < blocks; ++k) {
            // The copy is there because gsm_decode takes a pointer to writable bytes, while the
            // payload is const.
            memcpy(block, in + k * wav_gsm_block_bytes, wav_gsm_block_bytes);
            gsm_decode(decoder, block, samples);
            memcpy(bytes + k * 640, samples, sizeof samples);
            // In the WAV49 layout the first frame of a block takes 33 bytes and the second the
            // other 32. Each gives 160 samples, or 320 bytes.
            gsm_decode(decoder, block + 33, samples);
            memcpy(bytes + k * 640 + 320, samples, sizeof samples);
        }
    });
    gsm_destroy(decoder);
    return out;
}

}  // namespace

// The data size is the last field of each header, so it starts 4 bytes before this length.
int32_t wav_header_length(int32_t format) { return format == wav_gsm_mono ? 60 : 44; }

str wav_header(int32_t format, int32_t data_size) {
    str h;
    auto size = static_cast<uint32_t>(data_size);
    h += "RIFF";
    switch (format) {
        case wav_linear_mono:
        case wav_linear_stereo:
        case wav_ulaw_mono: {
            int channels = format == wav_linear_stereo ? 2 : 1;
            int bytes_per_sample = format == wav_ulaw_mono ? 1 : 2;
            // The RIFF size counts everything after its own field: the audio plus the 44 header
            // bytes less 8.
            put32(h, size + 36);
            h += "WAVEfmt ";
            put32(h, 16);
            put16(h, format == wav_ulaw_mono ? 7 : 1);
            put16(h, static_cast<uint32_t>(channels));
            put32(h, 8000);
            put32(h, static_cast<uint32_t>(8000 * channels * bytes_per_sample));
            put16(h, static_cast<uint32_t>(channels * bytes_per_sample));
            put16(h, static_cast<uint32_t>(8 * bytes_per_sample));
            break;
        }
        case wav_gsm_mono:
            // The GSM header is 60 bytes long, so 52 of them follow the RIFF size field.
            put32(h, size + 52);
            h += "WAVEfmt ";
            // The format body is 20 bytes instead of 16: the usual fields, then a 2-byte extension
            // length and the samples per block.
            put32(h, 20);
            put16(h, 49);
            put16(h, 1);
            put32(h, 8000);
            put32(h, 1625);
            put16(h, 65);
            put16(h, 0);
            put16(h, 2);
            put16(h, 320);
            h += "fact";
            put32(h, 4);
            // Only whole blocks count. 1000 bytes hold 15 blocks, which gives 4800 samples.
            put32(h, size / wav_gsm_block_bytes * wav_gsm_block_samples);
            break;
        default:
            // Drops the "RIFF" already written, so that callers can recognize an unknown format by
            // the empty result.
            return str();
    }
    h += "data";
    put32(h, size);
    return h;
}

bool is_wav_data(const str& data) { return passes(data, fmt_rule::any_stored); }
bool is_wav_linear_mono(const str& data) { return passes(data, fmt_rule::linear_mono); }
bool is_wav_ulaw_mono(const str& data) { return passes(data, fmt_rule::ulaw_mono); }
bool is_wav_linear_stereo(const str& data) { return passes(data, fmt_rule::linear_stereo); }

int32_t wav_duration(const str& data) {
    walk_a_state state;
    // Data without a "fmt " chunk passes the walk but has no tag to take a byte rate from, so it
    // counts as 0 seconds.
    if (walk_a(data, fmt_rule::any_stored, state) != walk_result::accepted || !state.fmt_seen) return 0;
    int32_t rate = bytes_per_second(state.tag);
    // Rounds down: 12000 bytes of µ-law are 1 second. The test avoids dividing by the 0 that
    // stands for an unknown tag.
    return rate ? state.data.length() / rate : 0;
}

str wav_to_ulaw(const str& data) {
    walk_a_state state;
    // Data without a "fmt " chunk gets through here too, and its audio is then coded as 16-bit
    // linear.
    if (walk_a(data, fmt_rule::linear_mono, state) != walk_result::accepted) return data;
    str codes = linear_to_ulaw(state.data);
    // Three samples give three codes and one padding byte. The header is made afterwards, so its
    // size includes the padding.
    if (codes.length() % 2) codes += '\0';
    return wav_header(wav_ulaw_mono, codes.length()) + codes;
}

str wav_to_8000(const str& data) {
    walk_a_state state;
    if (walk_a(data, fmt_rule::linear_mono_any_rate, state) != walk_result::accepted) return str();
    // 16000 gives 2 and 48000 gives 6. Without a "fmt " chunk the samples are taken to be at 8000
    // already.
    int32_t factor = state.fmt_seen ? state.rate / 8000 : 1;
    if (factor <= 0) return str();
    // Samples that do not fill a last run are dropped: 7 samples at a factor of 2 give 3 runs.
    int32_t runs = state.data.length() / 2 / factor;
    const uint8_t* in = byte_data(state.data);
    str samples = filled_str(runs * 2, [&](uint8_t* out) {
        for (int32_t r = 0; r < runs; ++r) {
            int32_t sum = 0;
            for (int32_t k = 0; k < factor; ++k) sum += load_sample(in, r * factor + k);
            // The sum is kept in 32 bits because several samples overflow 16. The clamp changes
            // only an average of -32768, which becomes -32767.
            store_sample(out, r, static_cast<int16_t>(std::clamp(sum / factor, -32767, 32767)));
        }
    });
    return wav_header(wav_linear_mono, samples.length()) + samples;
}

wav_parts wav_split(const str& data) {
    wav_parts parts;
    if (!is_riff_wave(data)) return parts;
    int64_t pos = 12;
    bool fmt_seen = false, data_seen = false;
    wav_chunk chunk;
    // Stops as soon as both chunks have been seen, so later ones are ignored. Unlike walk_a it is
    // bounded by the data alone, not by the RIFF size, and it checks no format.
    while (!(fmt_seen && data_seen) && read_chunk(data, pos, data.length(), chunk)) {
        if (chunk.id == "fmt ") {
            fmt_seen = true;
            parts.tag = static_cast<uint8_t>(chunk.body.at(0));
            parts.channels = static_cast<uint8_t>(chunk.body.at(2));
        } else if (chunk.id == "data") {
            data_seen = true;
            parts.payload = chunk.body;
        }
        if (chunk.last) break;
        pos = chunk.body_at + chunk.size;
    }
    return parts;
}

str wav_to_linear(const str& data, int32_t limit, bool& cut) {
    wav_parts parts = wav_split(data);
    cut = false;
    // A negative limit counts as 0, so the lengths derived from it below cannot be negative.
    limit = std::max(limit, 0);
    int32_t size = parts.payload.length();
    if (parts.tag == wav_gsm_mono && parts.channels == 1) {
        int32_t blocks = size / wav_gsm_block_bytes;
        // Only whole blocks are decoded. With 130 bytes of payload and a limit of 1000, the two
        // blocks would need 1280 bytes, so one is decoded and cut is set. The product needs 64
        // bits, and the lowered count keeps the decoded size within the limit.
        if (int64_t{limit} < int64_t{blocks} * 640) {
            cut = true;
            blocks = limit / 640;
        }
        return decode_gsm_blocks(parts.payload, blocks);
    }
    if (parts.tag == wav_ulaw_mono && parts.channels == 1) {
        int32_t n = size;
        // Each code becomes two bytes, so half the limit is the number of codes that fit.
        if (int64_t{limit} < 2 * int64_t{n}) {
            cut = true;
            n = limit / 2;
        }
        return ulaw_to_linear(parts.payload.left(n));
    }
    cut = limit < size;
    return parts.payload.left(limit);
}

bool wav_join(const str& target, const str& first, const str& second) {
    // Both files are read completely before anything is written, which is what lets the target be
    // one of them.
    wav_parts a = wav_split(read_file(first, true));
    wav_parts b = wav_split(read_file(second, true));
    if (a.tag != b.tag || a.channels != b.channels) {
        log_message(log_category::media, 3, "Media: Cannot append %s to %s: Different codec", format_arg_str(first),
                    format_arg_str(second));
        return false;
    }
    // Linear audio in two channels takes the two-channel header; a tag that
    // is none of ours has no header to write.
    int32_t format = a.tag == wav_linear_mono && a.channels == 2 ? wav_linear_stereo : a.tag;
    int64_t size = int64_t{a.payload.length()} + b.payload.length();
    // The margin of 60 is the longest header, so header and audio together stay within a signed
    // 32-bit length. Too much audio leaves the header empty and fails like an unknown format.
    str header = size <= 0x7FFFFFFF - 60 ? wav_header(format, static_cast<int32_t>(size)) : str();
    if (header.empty()) {
        log_message(log_category::media, 3, "Media: Cannot append %s to %s: Unsupported format %d",
                    format_arg_str(first), format_arg_str(second), format_arg_int(a.tag));
        return false;
    }
    if (!write_file(header + a.payload + b.payload, target)) {
        log_message(log_category::media, 2, "Media: Could not write %s", format_arg_str(target));
        return false;
    }
    return true;
}

wav_play_layout wav_layout_for_playback(const str& data, const str& name) {
    wav_play_layout layout;
    if (!is_riff_wave(data)) return layout;
    int64_t pos = 12;
    bool fmt_seen = false;
    wav_chunk chunk;
    // Ends once both chunks are known, in whichever order they come. Only positions are recorded
    // here, and the audio stays in the caller's data.
    while (!(fmt_seen && layout.data_seen) && read_chunk(data, pos, data.length(), chunk)) {
        if (chunk.id == "fmt ") {
            fmt_seen = true;
            if (chunk.size > 5) layout.format = static_cast<uint8_t>(chunk.body.at(0));
            int32_t channels = static_cast<uint8_t>(chunk.body.at(2));
            int32_t rate = le16(chunk.body, 4);
            if (channels != 1)
                log_message(log_category::media, 2, "Media: File %s has %d channels (should be 1)",
                            format_arg_str(name), format_arg_int(channels));
            if (rate != 8000)
                log_message(log_category::media, 2, "Media: File %s has a sampling rate of %d (should be 8000)",
                            format_arg_str(name), format_arg_int(rate));
        } else if (chunk.id == "data") {
            layout.data_seen = true;
            layout.data_offset = static_cast<int32_t>(chunk.body_at);
            // Takes the bytes really present instead of the claimed size, so playback cannot run
            // past the end of a cut file.
            layout.data_size = chunk.body.length();
        }
        if (chunk.last) break;
        pos = chunk.body_at + chunk.size;
    }
    return layout;
}
