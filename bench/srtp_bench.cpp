// SRTP speed against libsrtp2 in the same process, on the packet of a call
// port: a 172-byte RTP packet (12-byte header, 160 bytes of G.711, 20 ms)
// with AES_CM_128_HMAC_SHA1_80.
//   srtp_protect     - encrypt and tag one packet (send index rising);
//   srtp_unprotect   - check, replay-check and decrypt one packet;
//   srtp_reject      - refuse one packet with a wrong tag (ours tries the
//                      six roll-over candidates, libsrtp2 estimates the
//                      index and computes one tag).
// Batches of 128 packets alternate between ours and libsrtp2 (which goes
// first alternates too), timed on the thread's CPU clock, so both meet the
// same caches and clock; libsrtp2 as Debian builds it runs its own AES and
// SHA-1.  CALVORN_CRYPTO_PORTABLE=1 runs our portable AES and SHA-1
// (bench/crypto_paths.h).  The packets a batch receives are made before
// the batch, untimed (both sides make the same bytes, so one sealed copy
// serves both).  Lock mode: live (the RTP thread runs with locking on).
// Counters: ours_ns, libsrtp2_ns per packet and ratio (ours / libsrtp2;
// below 1 means faster).
#include <benchmark/benchmark.h>
#include <srtp2/srtp.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "crypto_paths.h"
#include "media/srtp/srtp_packets.h"

namespace {

constexpr int srtp_bench_payload = 160;
const char srtp_bench_key[31] = "0123456789abcdefABCDEFGHIJKLMN";

std::string srtp_bench_plain(uint32_t index) {
    std::string p(12, '\0');
    p[0] = static_cast<char>(0x80);
    p[2] = static_cast<char>(index >> 8);
    p[3] = static_cast<char>(index);
    p[8] = 0x11;
    p[9] = 0x22;
    p[10] = 0x33;
    p[11] = 0x44;
    for (int i = 0; i < srtp_bench_payload; ++i) p += static_cast<char>(i * 7);
    return p;
}

srtp_t srtp_bench_session(bool outbound) {
    srtp_policy_t policy{};
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
    policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
    policy.key = reinterpret_cast<unsigned char*>(const_cast<char*>(srtp_bench_key));
    policy.window_size = 128;
    policy.allow_repeat_tx = 1;
    srtp_t session = nullptr;
    if (srtp_create(&session, &policy) != srtp_err_status_ok) abort();
    return session;
}

void srtp_bench_key_context(srtp_context& ctx, bool sending) {
    derive_srtp_keys(ctx, str(srtp_bench_key, 16), str(srtp_bench_key + 16, 14),
                     sending ? str("\x11\x22\x33\x44", 4) : str(static_cast<unsigned char>(0), 4));
    ctx.tag_length = 10;
}

enum class srtp_bench_case { protect, unprotect, reject };

void bm_srtp(benchmark::State& state, srtp_bench_case which) {
    static const bool initialised = [] {
        bench::crypto_portable_forced();
        aes_build_tables();
        return srtp_init() == srtp_err_status_ok;
    }();
    if (!initialised) {
        state.SkipWithError("libsrtp2 does not start");
        return;
    }
    srtp_context ours_tx, ours_rx, sealer;
    srtp_bench_key_context(ours_tx, true);
    srtp_bench_key_context(ours_rx, false);
    srtp_bench_key_context(sealer, true);
    srtp_t their_tx = srtp_bench_session(true), their_rx = srtp_bench_session(false);

    const int n = bench::batch;
    std::vector<std::string> sealed(static_cast<size_t>(n));
    std::vector<str> ours_in(static_cast<size_t>(n));
    std::vector<std::vector<char>> theirs_in(static_cast<size_t>(n), std::vector<char>(256));
    uint32_t index = 1;
    uint64_t ours_ns = 0, theirs_ns = 0;
    int64_t ops = 0;
    for (auto _ : state) {
        // Untimed: this batch's input packets.
        for (int i = 0; i < n; ++i) {
            std::string plain = srtp_bench_plain(index + static_cast<uint32_t>(i));
            if (which == srtp_bench_case::protect) {
                sealed[static_cast<size_t>(i)] = plain;
            } else {
                str s(plain.data(), static_cast<int>(plain.size()));
                srtp_protect_packet(sealer, s, 12, index + static_cast<uint32_t>(i));
                if (which == srtp_bench_case::reject) s.set_at(s.length() - 1, static_cast<uint8_t>(s.at(s.length() - 1) ^ 1));
                sealed[static_cast<size_t>(i)].assign(s.view());
            }
            ours_in[static_cast<size_t>(i)] = str(sealed[static_cast<size_t>(i)].data(), static_cast<int>(sealed[static_cast<size_t>(i)].size()));
            memcpy(theirs_in[static_cast<size_t>(i)].data(), sealed[static_cast<size_t>(i)].data(),
                   sealed[static_cast<size_t>(i)].size());
        }
        auto ours_batch = [&] {
            uint64_t t0 = bench::now_ns();
            for (int i = 0; i < n; ++i) {
                str& packet = ours_in[static_cast<size_t>(i)];
                if (which == srtp_bench_case::protect)
                    srtp_protect_packet(ours_tx, packet, 12, index + static_cast<uint32_t>(i));
                else
                    benchmark::DoNotOptimize(srtp_unprotect_packet(ours_rx, packet, 12, srtp_stream::media));
                benchmark::DoNotOptimize(packet.c_str());
            }
            ours_ns += bench::now_ns() - t0;
        };
        auto their_batch = [&] {
            uint64_t t0 = bench::now_ns();
            for (int i = 0; i < n; ++i) {
                std::vector<char>& buffer = theirs_in[static_cast<size_t>(i)];
                int length = static_cast<int>(sealed[static_cast<size_t>(i)].size());
                if (which == srtp_bench_case::protect)
                    benchmark::DoNotOptimize(srtp_protect(their_tx, buffer.data(), &length));
                else
                    benchmark::DoNotOptimize(srtp_unprotect(their_rx, buffer.data(), &length));
                benchmark::DoNotOptimize(buffer.data());
            }
            theirs_ns += bench::now_ns() - t0;
        };
        // The order alternates so that neither side always meets the caches
        // the other has just warmed.
        if ((ops / n) % 2 == 0) {
            ours_batch();
            their_batch();
        } else {
            their_batch();
            ours_batch();
        }
        ops += n;
        index += static_cast<uint32_t>(n);
    }
    srtp_dealloc(their_tx);
    srtp_dealloc(their_rx);
    double count = static_cast<double>(ops ? ops : 1);
    double o = static_cast<double>(ours_ns) / count, t = static_cast<double>(theirs_ns) / count;
    using benchmark::Counter;
    state.counters["ours_ns"] = Counter(o);
    state.counters["libsrtp2_ns"] = Counter(t);
    state.counters["ratio"] = Counter(t > 0 ? o / t : 0);
    const char* what = which == srtp_bench_case::protect     ? "SRTP protect 172 B"
                       : which == srtp_bench_case::unprotect ? "SRTP unprotect 172 B"
                                                             : "SRTP reject wrong tag";
    bench::record(bench::label_of(state, what), state.iterations(), o, "libsrtp2", t, nullptr, 0);
}

BENCHMARK_CAPTURE(bm_srtp, protect, srtp_bench_case::protect)
    ->Apply(bench::live_lock)->MinTime(0.3);
BENCHMARK_CAPTURE(bm_srtp, unprotect, srtp_bench_case::unprotect)
    ->Apply(bench::live_lock)->MinTime(0.3);
BENCHMARK_CAPTURE(bm_srtp, reject, srtp_bench_case::reject)
    ->Apply(bench::live_lock)->MinTime(0.3);

}  // namespace
