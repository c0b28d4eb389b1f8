// Audio encoding and decoding: between the internal format (16-bit linear
// samples in host byte order at 8000 Hz, codec id 0) and the payload of
// every codec of the registry, with the coder state of one audio stream.
//
// `decode_audio` and `encode_audio` are each one switch over the codec id.
// G.711 and the linear formats are done here; G.722 and G.726 by our own
// coders (media/codecs), G.729A and Opus by their libraries (media/g729,
// media/opus), GSM 06.10 by libgsm.  A codec id without a branch of its
// own (telephone events, learned rtpmap names) is coded as µ-law; CN
// decodes to nothing and encodes to nothing.  There are no error results:
// an unusable payload gives an empty or a shorter result, and nothing is
// read past the input.
//
// A `codec_state` holds the state of every codec at once (a call port has
// two, `decoder` and `encoder`; an audio source one).  Each codec keeps its
// own state, so a codec change in mid-stream needs no reset; only the two
// buffers are shared: GSM and Opus decoding put the samples of a packet not
// yet handed out into `decode_buffer`, GSM encoding collects samples for a
// whole 20 ms frame in `encode_buffer`.  `reset_all` returns every coder to
// its start state; the call ports call it when a port is prepared for a
// dialog and when it is cleared, so a new call never continues an old
// call's adaptation (also for G.722 and G.726) nor sends its last samples
// (the Opus adapter, with the input it holds, is dropped).
//
// Costs: the state is not copyable (libgsm and the Opus adapter hold heap
// states).  The libgsm states and the Opus adapter (about 60 KiB) are made
// when the stream first codes GSM or Opus, not before, so preparing a port
// for a dialog allocates nothing for them and the 2048 coder states of the
// call ports cost their memory only where those codecs are used.
//
// Threads: a state is used by one thread at a time, the RTP thread under
// srv_run_mutex.  G.729A keeps a per-thread current-record pointer that
// each frame sets.  Each branch runs inside a profiling scope
// ("decode gsm", "encode g722", ...).
#pragma once

#include <gsm.h>

#include <cstdint>
#include <memory>

#include "core/str.h"
#include "media/codecs/g722.h"
#include "media/codecs/g726.h"
#include "media/g729/g729_state.h"
#include "media/opus/opus_adapter.h"

class codec_state {
public:
    codec_state();
    ~codec_state();
    codec_state(const codec_state&) = delete;
    codec_state& operator=(const codec_state&) = delete;

    // Every coder back to its start state; both buffers emptied.
    void reset_all();
    // Before a stream starts coding with the codec: GSM re-initialises its
    // decoder, G.729 its encoder, Opus resets its decoder; nothing for
    // other codecs.
    void reset_coder(int32_t codec);

    // Decoded samples wait to be taken (GSM and Opus).
    bool has_backlog() const { return !decode_buffer.empty(); }
    // The first 10 ms (160 bytes, fewer when less waits) of the waiting
    // samples, removed from the buffer.
    str take_backlog();

    gsm gsm_decoder = nullptr;  // made on first use
    gsm gsm_encoder = nullptr;  // made on first use
    str encode_buffer;  // linear samples waiting for a whole GSM frame
    str decode_buffer;  // decoded samples not yet handed out
    g726_state g726_encoder;
    g726_state g726_decoder;
    // Made on first use: most ports never code G.729 or G.722, and a port
    // table holds over a thousand states.
    std::unique_ptr<g729_state> g729_encoder;
    std::unique_ptr<g729_state> g729_decoder;
    std::unique_ptr<g722_codec> g722_state;
    opus_adapter* opus_coder = nullptr;  // made on first use
};

// The samples of a payload.  `whole` matters for GSM and Opus only: set, it
// returns every sample of the packet; clear, it returns the first 10 ms and
// leaves the rest for `take_backlog`.
str decode_audio(codec_state& state, int32_t codec, const str& payload, bool whole);
// The payload of the samples.  GSM gives a 33-byte frame once 160 samples
// have gathered; Opus one packet once 160 samples have gathered.
str encode_audio(codec_state& state, int32_t codec, const str& samples);
