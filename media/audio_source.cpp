// Audio sources (audio_source.h).
#include "media/audio_source.h"

#include <algorithm>
#include <cstring>

#include "core/encoding.h"
#include "core/log.h"
#include "crypto/digest.h"
#include "media/audio_cache.h"
#include "media/audio_file_queue.h"
#include "media/codecs/g711.h"
#include "media/wav_files.h"

// Plays a cached file, a stretch of silence or a key tone as 16-bit linear samples, pulled piece
// by piece through `read`. `open_audio_source` either sets up a generated source at once or queues
// a file request; until that file is in the cache, `read` returns silence and looks again on each
// call. `position` and `length` count bytes of the stored format, so the time functions convert by
// format. An empty result from `read` means the end, while silence means playing, paused or still
// loading.
audio_source::audio_source() { clear(); }

// `clear` leaves the GSM decoder alone, so it has to be freed here. `close` may queue a request,
// which needs srv_run_mutex held.
audio_source::~audio_source() {
    close();
    if (gsm_decoder) gsm_destroy(gsm_decoder);
}

void audio_source::clear() {
    name.clear();
    data.clear();
    decoded.clear();
    loaded = false;
    length = data_offset = position = 0;
    format = digit = 0;
    speed = 1;
}

void audio_source::close() {
    if (!name.empty() && name != "space" && name != "dtmf") read_close(name);
    clear();
}

// A WAV GSM block packs two frames into 65 bytes, and the decoder remembers which half comes next.
// A fresh one starts at a first half, without the adaptation of earlier audio.
void audio_source::restart_gsm() {
    if (gsm_decoder) gsm_destroy(gsm_decoder);
    gsm_decoder = gsm_create();
    int on = 1;
    gsm_option(gsm_decoder, GSM_OPT_WAV49, &on);
    decoded.clear();
}

void audio_source::check_wav_format() {
    audio_cache_entry* entry = audio_cache().find(name);
    if (!entry) return;
    data = entry->data;
    loaded = true;
    wav_play_layout layout = wav_layout_for_playback(data, name);
    format = static_cast<uint32_t>(layout.format);
    data_offset = layout.data_offset;
    length = layout.data_size;
    if (layout.data_seen) speed = 1;
    if (format == wav_gsm_mono) restart_gsm();
}

void audio_source::advance(int32_t bytes) {
    int64_t next = int64_t{position} + bytes;
    // Example: at position 80 a step of -160 gives -80, so the source stops at 0 and `read`
    // returns silence from then on.
    if (next < 0) {
        position = 0;
        speed = 0;  // backwards past the start: pause there
        return;
    }
    position = static_cast<int32_t>(std::min<int64_t>(next, INT32_MAX));
}

str audio_source::read(int32_t n) {
    str silence(static_cast<unsigned char>(0), n);
    if (speed == 0) return silence;
    if (!loaded) check_wav_format();
    if (!loaded) return silence;
    if (name.empty() || n < 0) return str();
    switch (format) {
        case wav_gsm_mono:
            // One block of 65 bytes gives 2 x 160 samples, 640 bytes or 40 ms, so reads of 160
            // bytes decode a block only every fourth time. `position` therefore runs ahead of what
            // was handed out.
            while (decoded.length() < n) {
                int64_t at = int64_t{data_offset} + position;
                if (at < 0 || at + wav_gsm_block_bytes > data.length()) return str();
                gsm_byte block[wav_gsm_block_bytes];
                memcpy(block, data.c_str() + at, wav_gsm_block_bytes);
                advance(speed * wav_gsm_block_bytes);
                gsm_signal samples[160];
                gsm_decode(gsm_decoder, block, samples);
                decoded.append(reinterpret_cast<const char*>(samples), sizeof samples);
                gsm_decode(gsm_decoder, block + 33, samples);
                decoded.append(reinterpret_cast<const char*>(samples), sizeof samples);
            }
            {
                str out = decoded.left(n);
                decoded = decoded.mid(n);
                return out;
            }
        case wav_ulaw_mono: {
            int32_t need = n / 2;
            int64_t at = int64_t{data_offset} + position;
            // Both limits count: `length` comes from the layout, while `data` may hold fewer bytes
            // than that.
            if (int64_t{length} < int64_t{position} + need || at + need > data.length()) return str();
            str out = ulaw_to_linear(data.substr(static_cast<int>(at), need));
            advance(speed * need);
            return out;
        }
        case audio_format_silence:
            if (int64_t{length} < int64_t{position} + n) return str();
            position += n;
            return silence;
        case audio_format_tone: {
            if (int64_t{length} < int64_t{position} + n) return str();
            position += n;
            str out;
            while (out.length() < n) out += generate_tone(tone, static_cast<int32_t>(digit));
            return out.left(n);
        }
        default: {
            int64_t at = int64_t{data_offset} + position;
            if (int64_t{length} < int64_t{position} + n || at + n > data.length()) return str();
            str out = data.substr(static_cast<int>(at), n);
            advance(speed * n);
            return out;
        }
    }
}

// Dividing first counts whole units only: 200 bytes of GSM are 3 blocks, 120 ms.
int32_t audio_source::length_ms() const {
    if (name.empty()) return 0;
    if (format == wav_gsm_mono) return length / 65 * 40;
    if (format == wav_ulaw_mono) return length / 80 * 10;
    return length / 160 * 10;
}

int32_t audio_source::position_ms() const {
    if (name.empty()) return 0;
    if (format == wav_gsm_mono) return static_cast<int32_t>(int64_t{position} * 40 / 65);
    if (format == wav_ulaw_mono) return static_cast<int32_t>(int64_t{position} * 10 / 80);
    return static_cast<int32_t>(int64_t{position} * 10 / 160);
}

// Moves by whole units, so 100 ms of GSM become 2 blocks, 130 bytes or 80 ms. A step shorter than
// one unit changes nothing.
void audio_source::seek_ms(int32_t ms) {
    if (name.empty()) return;
    int64_t bytes = format == wav_gsm_mono    ? int64_t{ms} / 40 * 65
                    : format == wav_ulaw_mono ? int64_t{ms} / 10 * 80
                                              : int64_t{ms} / 10 * 160;
    if (bytes <= 0) return;
    position = static_cast<int32_t>(std::clamp<int64_t>(int64_t{position} + bytes, 0, length));
}

// Leaves `speed` as it is, so a paused source stays paused.
void audio_source::rewind() {
    if (name.empty()) return;
    if (format == wav_gsm_mono) restart_gsm();
    position = 0;
}

void open_audio_source(audio_source& source, const str& text, bool keep_long) {
    source.close();
    if (text.empty()) {
        log_message(log_category::media, 1, "Media: Trying to open file without filename");
        return;
    }
    if (text.left(5) == "space" && text.mid(5).to_int() > 0) {
        source.name = "space";
        source.format = audio_format_silence;
        // The number counts steps of 100 ms: "space25" gives 40000 bytes, 2500 ms.
        source.length = static_cast<int32_t>(std::min<int64_t>(int64_t{text.mid(5).to_int()} * 1600, INT32_MAX));
        source.loaded = true;
        return;
    }
    if (text.left(5) == "dtmf:") {
        source.name = "dtmf";
        source.digit = 0;
        source.length = 16000;
        str key = text.field(1, ':');
        if (key == "*")
            source.digit = 10;
        else if (key == "#")
            source.digit = 11;
        else
            source.digit = static_cast<uint32_t>(key.to_int());
        // One millisecond is 16 bytes: "dtmf:5:200" plays key 5 for 3200 bytes. Without this field
        // the tone lasts 16000 bytes, one second.
        str ms = text.field(2, ':');
        if (!ms.empty())
            source.length = static_cast<int32_t>(std::clamp<int64_t>(int64_t{ms.to_int()} * 16, 0, INT32_MAX));
        source.format = audio_format_tone;
        source.tone.init();
        source.loaded = true;
        return;
    }
    if (text.left(3) == "$s/") {
        str language = text.field(1, '/');
        int slashes = 0;
        for (int i = 0; i < text.length(); ++i) slashes += text.at(i) == '/';
        if (slashes < 2) return;
        // Cut by length and not by field, because base64 text may itself contain slashes. For
        // "$s/en/..." it starts at 3 + 2 + 1 = 6.
        str speech = text.mid(3 + language.length() + 1);
        source.name = str("audio_%s/synth/%s.wav", format_arg_str(language), format_arg_str(md5_hex(base64_decode(speech))));
        read_open(source.name, keep_long);
        return;
    }
    source.name = text;
    read_open(text, keep_long);
}
