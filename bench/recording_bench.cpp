// 500 recordings at once: each operation is one 10 ms tick of the RTP
// thread, in which every recording is fed its 80 samples (record_file::feed,
// as the call ports and the conference mixer do) and the audio file queue is
// then served until it is empty, each disk job run in place of the media
// file thread (fd_audio_prepare and run_media_file_job, passes as the RTP
// loop makes them).  The peer, "stdio", does the same work the plain way:
// each recording a glibc FILE* with its own buffer, the samples written with
// fwrite (µ-law coded first with the textbook G.711 encoder).  Before the
// measurement each recording is fed a different share of one append's worth
// of audio, so that their appends fall on different ticks as they do for
// calls that started at different moments.  Ours also
// trims the first and last moments of each recording; the peer does not.
//
// After the run every recording is closed and its file read back: the
// "dropped" counter is the number of 10 ms chunks missing from our files
// (it must be 0; the run fails otherwise), "queue" the largest number of
// file requests (appends of about 127 KB) waiting after a tick's feeding.  Counters per tick
// (ours_ns, stdio_ns) and per chunk (ours_chunk_ns, stdio_chunk_ns), all on
// the thread's CPU clock, disk jobs included.  Lock mode: live (the RTP
// thread holds srv_run_mutex while it feeds recordings and serves the
// queue).  Files go to a scratch directory in /tmp, removed afterwards.
//
//   calvorn_bench --benchmark_filter=recordings
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "core/format.h"
#include "core/named_mutex.h"
#include "media/audio_file_queue.h"
#include "media/media_file_thread.h"
#include "media/record_file.h"
#include "media/wav_files.h"

namespace {

constexpr int rb_recordings = 500;
constexpr int rb_samples = 80;
constexpr int rb_ticks = 1000;  // 10 s of audio per recording
constexpr int rb_header_bytes = 44;
// record_file drops the first 410 bytes (two 160-byte chunks) and holds
// back the last 2050 (twelve chunks, discarded at the close).
constexpr int64_t rb_trimmed_chunks = 14;
// record_file hands its bytes over in appends of about this many.
constexpr int64_t rb_append_bytes = 126977;

// Chunks fed to recording `i` before the measurement, so that the
// recordings reach their appends at different ticks, as calls that started
// at different moments do, rather than all in the same tick.
int64_t rb_preroll(int i, int64_t chunk_bytes) { return i * (rb_append_bytes / chunk_bytes) / rb_recordings; }

// The textbook G.711 µ-law encoder (bias 0x84, clip 32635).
uint8_t rb_ulaw(int16_t pcm) {
    int s = pcm;
    int sign = s < 0 ? 0x80 : 0;
    if (sign) s = -s;
    if (s > 32635) s = 32635;
    s += 0x84;
    int exponent = 7;
    for (int mask = 0x4000; (s & mask) == 0 && exponent > 0; mask >>= 1) exponent--;
    int mantissa = (s >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

void rb_put_le(unsigned char* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The peer's 44-byte header, written at the start and again at the close.
void rb_peer_header(FILE* f, bool ulaw, uint32_t data_bytes) {
    unsigned char h[rb_header_bytes] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    rb_put_le(h + 4, 36 + data_bytes, 4);
    rb_put_le(h + 16, 16, 4);
    rb_put_le(h + 20, ulaw ? 7 : 1, 2);
    rb_put_le(h + 22, 1, 2);
    rb_put_le(h + 24, 8000, 4);
    rb_put_le(h + 28, ulaw ? 8000 : 16000, 4);
    rb_put_le(h + 32, ulaw ? 1 : 2, 2);
    rb_put_le(h + 34, ulaw ? 8 : 16, 2);
    memcpy(h + 36, "data", 4);
    rb_put_le(h + 40, data_bytes, 4);
    fseek(f, 0, SEEK_SET);
    fwrite(h, 1, sizeof h, f);
}

// Runs the queue's disk jobs until nothing waits, as the RTP loop's passes
// and the media file thread do between them.
void rb_serve_queue(media_file_slot& slot) {
    for (;;) {
        fd_audio_prepare();
        if (!slot.busy.load(std::memory_order_acquire)) return;
        run_media_file_job(slot);
    }
}

void bm_recordings(benchmark::State& state) {
    const auto format = static_cast<uint32_t>(state.range(1));
    const bool ulaw = format == wav_ulaw_mono;
    const int64_t chunk_bytes = ulaw ? rb_samples : rb_samples * 2;

    std::filesystem::path home = std::filesystem::current_path();
    char pattern[] = "/tmp/calvorn-recording-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no scratch directory");
        return;
    }
    std::filesystem::current_path(pattern);
    std::filesystem::create_directory("peer");

    srv_run_mutex.lock("recording_bench", 0);
    media_file_slot& slot = media_file_slot_of_process();
    std::vector<record_file> ours(rb_recordings);
    std::vector<FILE*> peer(rb_recordings);
    for (int i = 0; i < rb_recordings; i++) {
        ours[static_cast<size_t>(i)].open(0, str("ours/%d.wav", format_arg_int(i)), format, 0, false);
        std::string name = "peer/" + std::to_string(i) + ".wav";
        peer[static_cast<size_t>(i)] = fopen(name.c_str(), "wb");
        if (!peer[static_cast<size_t>(i)]) abort();
        rb_peer_header(peer[static_cast<size_t>(i)], ulaw, 0);
    }
    // Speech-like input: a loud ramp, different for each tick.
    std::vector<int16_t> samples(rb_samples, 9000);
    str chunk(samples.data(), rb_samples * 2);
    for (int i = 0; i < rb_recordings; i++) {
        for (int64_t t = 0; t < rb_preroll(i, chunk_bytes); t++) ours[static_cast<size_t>(i)].feed(chunk);
        rb_serve_queue(slot);
    }
    int64_t ours_ticks = 0, peer_ticks = 0;
    int32_t most_queued = 0;
    unsigned char coded[rb_samples];

    bench::compare_batches(
        state, ulaw ? "500 recordings, u-law, 10 ms tick" : "500 recordings, linear, 10 ms tick", 1,
        [&] {
            for (int i = 0; i < rb_samples; i++)
                samples[static_cast<size_t>(i)] = static_cast<int16_t>(9000 + 37 * (ours_ticks % 50) + 90 * i);
            chunk = str(samples.data(), rb_samples * 2);
            for (record_file& r : ours) r.feed(chunk);
            most_queued = std::max(most_queued, audio_requests_queued());
            rb_serve_queue(slot);
            ours_ticks++;
        },
        "stdio",
        [&] {
            for (int i = 0; i < rb_samples; i++)
                samples[static_cast<size_t>(i)] = static_cast<int16_t>(9000 + 37 * (peer_ticks % 50) + 90 * i);
            for (FILE* f : peer) {
                if (ulaw) {
                    for (int i = 0; i < rb_samples; i++) coded[i] = rb_ulaw(samples[static_cast<size_t>(i)]);
                    fwrite(coded, 1, rb_samples, f);
                } else {
                    fwrite(samples.data(), 2, rb_samples, f);
                }
            }
            peer_ticks++;
        },
        nullptr, [] {});

    for (record_file& r : ours) r.close();
    rb_serve_queue(slot);
    srv_run_mutex.unlock("recording_bench", 0);
    for (FILE* f : peer) {
        rb_peer_header(f, ulaw, static_cast<uint32_t>(peer_ticks * chunk_bytes));
        fclose(f);
    }

    int64_t dropped = 0;
    for (int i = 0; i < rb_recordings; i++) {
        const int64_t expected = std::max<int64_t>(0, rb_preroll(i, chunk_bytes) + ours_ticks - rb_trimmed_chunks);
        std::error_code error;
        auto size = static_cast<int64_t>(std::filesystem::file_size("ours/" + std::to_string(i) + ".wav", error));
        int64_t data = error ? 0 : size - rb_header_bytes;
        int64_t whole = data > 0 ? data / chunk_bytes : 0;
        dropped += std::max<int64_t>(0, expected - whole) + (data > 0 && data % chunk_bytes ? 1 : 0);
    }
    std::filesystem::current_path(home);
    std::filesystem::remove_all(pattern);

    using benchmark::Counter;
    state.counters["ours_chunk_ns"] = Counter(state.counters["ours_ns"].value / rb_recordings, Counter::kAvgThreads);
    state.counters["stdio_chunk_ns"] = Counter(state.counters["stdio_ns"].value / rb_recordings, Counter::kAvgThreads);
    state.counters["dropped"] = static_cast<double>(dropped);
    state.counters["queue"] = most_queued;
    if (dropped != 0) state.SkipWithError("chunks dropped");
}

// Formats: 1 16-bit linear, 7 µ-law.
BENCHMARK(bm_recordings)
    ->ArgNames({"lock", "format"})
    ->Args({1, 1})
    ->Args({1, 7})
    ->Iterations(rb_ticks)
    ->Setup(bench::lock_setup)
    ->Teardown(bench::lock_teardown);

}  // namespace
