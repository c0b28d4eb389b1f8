// Opus ("opus/48000", default payload type 97) for one direction of a call
// port: a thin adapter around libopus, coding 16-bit linear samples at 8000
// Hz, mono, in the library's VoIP mode.
//
// Each codec context holds one adapter through a handle: one encoder and one
// decoder state, taken once from the string allocator's pools.  The encoder
// collects its input into 20 ms frames (160 samples) and gives at most one
// packet per call, so one RTP payload never carries two packets; each
// received packet is decoded whole (up to 120 ms).
//
// Failures are not reported to the caller: a packet that does not decode
// gives no samples, input that gives no packet gives an empty payload.  A
// library set-up that fails is logged once (MEDIA) and the adapter then
// gives empty results.
//
// Not thread-safe: one codec context is used by one thread at a time (the
// server half under its lock).  The adapter keeps no process-wide state.
#pragma once

#include <opus/opus.h>

#include "core/str.h"

struct opus_adapter;

// The complexity the encoder runs at (0 ... 10); the codec contexts keep the
// light default of 1, also across resets.
constexpr int opus_adapter_default_complexity = 1;

// Makes a new adapter (use count 1) and stores it in the handle.
void opus_adapter_create(opus_adapter*& handle, int complexity = opus_adapter_default_complexity);
// Lowers the use count; at 0 frees both states and the adapter.  The handle
// is cleared either way.
void opus_adapter_release(opus_adapter*& handle);
// Re-initialises both states, keeping the complexity; pending input stays.
void opus_adapter_reset(opus_adapter* handle);
// Resets the decoder's state only (the start of a burst of the port's own
// audio).
void opus_adapter_reset_decoder(opus_adapter* handle);
// The samples of one packet (host byte order); empty for no adapter, an
// empty payload or a packet the library refuses.
str opus_adapter_decode(opus_adapter* handle, const str& payload);
// Adds the samples (host byte order; a trailing odd octet is ignored) to the
// pending input and encodes its first 20 ms when there are that many: the
// packet, or empty when no packet is ready or the library gives none of 3
// octets or more.  The 20 ms are consumed either way.
str opus_adapter_encode(opus_adapter* handle, const str& samples);
// Samples per frame at 8000 Hz of a received packet, from its first octet;
// 0 for an empty payload or an invalid first octet.
int opus_adapter_frame_samples(const str& payload);

// The library calls the adapter makes, replaceable by tests (fault
// injection); they start as libopus's own.
struct opus_library_calls {
    int (*encoder_init)(OpusEncoder* st, opus_int32 rate, int channels, int application);
    int (*decoder_init)(OpusDecoder* st, opus_int32 rate, int channels);
    opus_int32 (*encode)(OpusEncoder* st, const opus_int16* pcm, int frame_size, unsigned char* data,
                         opus_int32 max_data_bytes);
    int (*decode)(OpusDecoder* st, const unsigned char* data, opus_int32 len, opus_int16* pcm, int frame_size,
                  int decode_fec);
};
opus_library_calls& opus_adapter_library();
