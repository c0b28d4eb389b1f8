// Recording files (record_file.h).
#include "media/record_file.h"

#include <cstring>

#include "core/file.h"
#include "core/named_mutex.h"
#include "media/audio_file_queue.h"
#include "media/codecs/g711.h"
#include "media/wav_files.h"

namespace {
constexpr uint32_t dropped_start_bytes = 410;
constexpr size_t held_back_bytes = 2050;
constexpr int32_t append_threshold = 126977;
}  // namespace

uint32_t record_format_of(const str& text) {
    if (text == "true" || text == "gsm") return wav_gsm_mono;
    if (text == "linear") return wav_linear_mono;
    if (text == "linear2") return wav_linear_stereo;
    return wav_ulaw_mono;
}

record_file::~record_file() {
    if (!name.empty()) close();
    if (gsm_encoder) gsm_destroy(gsm_encoder);
}

void record_file::clear() {
    enabled = 1;
    received = total = format = 0;
    limit = units = 0;
    create = true;
    name.clear();
    new_name.clear();
    pending.clear();
    delay_line.clear();
    staging.clear();
}

void record_file::open(uint32_t domain_number, const str& file_name, uint32_t format_code, int32_t max_seconds,
                       bool append) {
    if (!name.empty()) close();
    domain = domain_number;
    name = file_name;
    format = format_code;
    limit = static_cast<int32_t>(std::min<int64_t>(int64_t{max_seconds} * 100, INT32_MAX));
    create = !append || !file_exists(file_name);
    if (format == wav_gsm_mono) {
        if (gsm_encoder) gsm_destroy(gsm_encoder);
        gsm_encoder = gsm_create();
        int on = 1;
        gsm_option(gsm_encoder, GSM_OPT_WAV49, &on);
    }
}

void record_file::feed(const str& samples) {
    if (name.empty() || enabled != 1) return;
    received += static_cast<uint32_t>(samples.length());
    if (received <= dropped_start_bytes) return;
    delay_line.push_back(samples);
    if (delay_line.size() * static_cast<size_t>(samples.length()) > held_back_bytes) {
        write(delay_line.front());
        delay_line.pop_front();
    }
}

void record_file::write(const str& samples) {
    if (limit > 0 && units >= limit) return;
    switch (format) {
        case wav_gsm_mono: {
            staging += samples;
            if (staging.length() < 640) return;
            gsm_signal frame[160];
            gsm_byte block[wav_gsm_block_bytes] = {};
            memcpy(frame, staging.c_str(), sizeof frame);
            gsm_encode(gsm_encoder, frame, block);
            memcpy(frame, staging.c_str() + 320, sizeof frame);
            gsm_encode(gsm_encoder, frame, block + 32);
            staging = staging.mid(640);
            pending.append(reinterpret_cast<const char*>(block), wav_gsm_block_bytes);
            units += 4;
            total += wav_gsm_block_bytes;
            break;
        }
        case wav_ulaw_mono: {
            str codes = linear_to_ulaw(samples);
            pending += codes;
            total += static_cast<uint32_t>(codes.length());
            break;
        }
        default:
            units += samples.length() / 160;
            pending += samples;
            total += static_cast<uint32_t>(samples.length());
    }
    if (pending.length() >= append_threshold) {
        append_something(static_cast<int32_t>(domain), str(), name, pending, static_cast<int32_t>(format), create,
                         false, static_cast<int32_t>(total));
        create = false;
        pending.clear();
    }
}

void record_file::close() {
    srv_run_mutex.must_own("record_file::close", 0);
    if (!name.empty()) {
        append_something(static_cast<int32_t>(domain), str(), name, pending, static_cast<int32_t>(format), create, true,
                         static_cast<int32_t>(total));
        create = false;
        pending.clear();
        if (!new_name.empty() && new_name != name) rename_something(name, new_name);
    }
    clear();
}
