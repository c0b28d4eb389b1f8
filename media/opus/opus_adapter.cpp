// The Opus adapter (opus_adapter.h).
#include "media/opus/opus_adapter.h"

#include <cstring>

#include "core/format.h"
#include "core/log.h"

namespace {

constexpr opus_int32 rate = 8000;
constexpr int frame_samples = 160;  // 20 ms
constexpr int frame_octets = 2 * frame_samples;
constexpr int max_packet = 512;
constexpr int max_decoded = 960;  // 120 ms
// Pending input beyond one second is dropped from the front: a caller that
// feeds more than it drains would otherwise grow the buffer and the delay
// without bound.
constexpr int max_pending_octets = 2 * rate;

opus_library_calls library = {opus_encoder_init, opus_decoder_init, opus_encode, opus_decode};

void log_failure(const char* what, int code) {
    log_message(log_category::media, 2, "Opus: could not set up the %s: %s", format_arg_cstr(what),
                format_arg_cstr(opus_strerror(code)));
}

}  // namespace

// The states live in raw memory, so the ready flags decide whether they may be used: coding
// returns empty while the flag of its direction is false. `pending` holds octets, two per sample.
struct opus_adapter {
    int use_count = 1;
    int complexity = opus_adapter_default_complexity;
    str pending;
    OpusEncoder* encoder = nullptr;
    OpusDecoder* decoder = nullptr;
    bool encoder_ready = false;
    bool decoder_ready = false;
};

opus_library_calls& opus_adapter_library() { return library; }

namespace {

void init_encoder(opus_adapter& a) {
    int rc = library.encoder_init(a.encoder, rate, 1, OPUS_APPLICATION_VOIP);
    a.encoder_ready = rc == OPUS_OK;
    // Has to follow the initialisation, which puts the library's own complexity back. If this
    // setting fails the encoder counts as not ready, just as if the initialisation had failed.
    if (a.encoder_ready) rc = opus_encoder_ctl(a.encoder, OPUS_SET_COMPLEXITY(a.complexity));
    if (rc != OPUS_OK) {
        a.encoder_ready = false;
        log_failure("encoder", rc);
    }
}

void init_decoder(opus_adapter& a) {
    int rc = library.decoder_init(a.decoder, rate, 1);
    a.decoder_ready = rc == OPUS_OK;
    if (!a.decoder_ready) log_failure("decoder", rc);
}

}  // namespace

// Overwrites the handle without releasing what it held, so the caller must pass one that owns no
// adapter.
void opus_adapter_create(opus_adapter*& handle, int complexity) {
    auto* a = new opus_adapter;
    a->complexity = complexity;
    // The library only reports the size and sets up the state in place, so the memory goes back
    // through `str::free`, not the library's destroy calls.
    a->encoder = static_cast<OpusEncoder*>(str::malloc(static_cast<size_t>(opus_encoder_get_size(1))));
    a->decoder = static_cast<OpusDecoder*>(str::malloc(static_cast<size_t>(opus_decoder_get_size(1))));
    init_encoder(*a);
    init_decoder(*a);
    handle = a;
}

void opus_adapter_release(opus_adapter*& handle) {
    opus_adapter* a = handle;
    handle = nullptr;
    if (!a || --a->use_count > 0) return;
    str::free(a->encoder);
    str::free(a->decoder);
    delete a;
}

// Runs the full set-up again in the same memory, so a direction that failed before becomes usable
// if it succeeds this time.
void opus_adapter_reset(opus_adapter* handle) {
    if (!handle) return;
    init_encoder(*handle);
    init_decoder(*handle);
}

void opus_adapter_reset_decoder(opus_adapter* handle) {
    // The library can reset only a state that has been initialised, hence the check of the flag.
    if (handle && handle->decoder_ready) opus_decoder_ctl(handle->decoder, OPUS_RESET_STATE);
}

str opus_adapter_decode(opus_adapter* handle, const str& payload) {
    str out;
    // An empty payload would ask the library for concealment, not decoding.
    if (!handle || !handle->decoder_ready || payload.empty()) return out;
    // 120 ms is the longest an Opus packet can last, so a valid packet fits whole.
    opus_int16 pcm[max_decoded];
    int n = library.decode(handle->decoder, reinterpret_cast<const unsigned char*>(payload.c_str()), payload.length(),
                           pcm, max_decoded, 0);
    // The library counts samples, the string octets: 160 samples become 320 octets. Errors are
    // negative and leave the result empty.
    if (n > 0) out = str(pcm, 2 * n);
    return out;
}

str opus_adapter_encode(opus_adapter* handle, const str& samples) {
    str out;
    if (!handle || !handle->encoder_ready) return out;
    opus_adapter& a = *handle;
    // Dropping an odd last octet keeps `pending` aligned to whole samples; otherwise the halves of
    // later samples would be swapped.
    a.pending.append(samples.c_str(), samples.length() & ~1);
    // Keeps the newest second: at 16200 octets the first 200 go.
    if (a.pending.length() > max_pending_octets) a.pending = a.pending.mid(a.pending.length() - max_pending_octets);
    // Input in steps of 10 ms (160 octets) gives a frame on every second call. Input of 40 ms
    // leaves 20 ms pending, which a later call encodes, even one without new samples.
    if (a.pending.length() < frame_octets) return out;
    opus_int16 frame[frame_samples];
    memcpy(frame, a.pending.c_str(), frame_octets);
    // Taken off before encoding, so a frame the library refuses is not tried again.
    a.pending = a.pending.mid(frame_octets);
    unsigned char packet[max_packet];
    opus_int32 n = library.encode(a.encoder, frame, frame_samples, packet, max_packet);
    // 1 or 2 octets mean nothing to send (discontinuous transmission); a
    // negative answer is an error.
    if (n >= 3) out = str(packet, n);
    return out;
}

int opus_adapter_frame_samples(const str& payload) {
    if (payload.empty()) return 0;
    // This is the length of one frame; a packet may hold several, so it is not the packet's whole
    // duration.
    int n = opus_packet_get_samples_per_frame(reinterpret_cast<const unsigned char*>(payload.c_str()), rate);
    return n < 0 ? 0 : n;
}
