// Digest and HMAC speed against OpenSSL's EVP interface in the same process:
// MD5, SHA-1 and SHA-256 throughput on 64-byte, 1500-byte and 64 KiB inputs,
// and HMAC-SHA1 and HMAC-SHA256 on 172-byte packets (an SRTP packet of 20 ms
// of G.711 audio, keyed per packet as hmac_sha1 and hmac_sha256 are).
// Counters: ours_MBps, openssl_MBps and ratio (OpenSSL's time / ours; above
// 1 means faster).
//
// Two runs compare like with like:
//   calvorn_bench --benchmark_filter='md5|sha|hmac'
//       against OpenSSL with its own CPU dispatch (SHA extensions, AVX2);
//   OPENSSL_ia32cap=0 calvorn_bench --benchmark_filter='md5|sha|hmac'
//       against OpenSSL's plain integer code, the fair peer of our portable
//       code (OpenSSL reads OPENSSL_ia32cap once when it loads, so this needs
//       a process of its own).
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/bench_compare.h"
#include "core/random.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"

namespace {

const char* openssl_dispatch() {
    const char* v = getenv("OPENSSL_ia32cap");
    return v && *v ? "openssl_ia32cap set" : "openssl native dispatch";
}

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

void set_counters(benchmark::State& state, double bytes_per_call, double ours, double theirs) {
    double bytes = bytes_per_call * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["ours_MBps"] = bytes / ours / 1e6;
    state.counters["openssl_MBps"] = bytes / theirs / 1e6;
    state.counters["ratio"] = theirs / ours;
    state.SetLabel(openssl_dispatch());
}

// OpenSSL's digest of the same input `iterations` times, one reused context;
// seconds taken.
double openssl_digest_seconds(const char* name, const str& input, int64_t iterations) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    auto start = clock_type::now();
    for (int64_t i = 0; i < iterations; ++i) {
        EVP_DigestInit_ex2(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, input.c_str(), static_cast<size_t>(input.length()));
        EVP_DigestFinal_ex(ctx, out, &n);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    double t = seconds_since(start);
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    return t;
}

// Inputs of 64, 1500 and 65536 bytes, locking on as the server runs.
void digest_sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"lock", "bytes"})->Args({1, 64})->Args({1, 1500})->Args({1, 65536});
    b->Setup(bench::lock_setup)->Teardown(bench::lock_teardown);
}

void bm_digest(benchmark::State& state, const char* openssl_name, str (*ours)(const str&)) {
    str input = random_bytes(static_cast<int>(state.range(1)));
    auto start = clock_type::now();
    for (auto _ : state) {
        str d = ours(input);
        benchmark::DoNotOptimize(d);
    }
    double t = seconds_since(start);
    set_counters(state, input.length(), t, openssl_digest_seconds(openssl_name, input, state.iterations()));
}

BENCHMARK_CAPTURE(bm_digest, md5, "MD5", md5_raw)->Apply(digest_sizes)->MinTime(0.2);
BENCHMARK_CAPTURE(bm_digest, sha1, "SHA1", sha1_raw)->Apply(digest_sizes)->MinTime(0.2);
BENCHMARK_CAPTURE(bm_digest, sha256, "SHA256", sha256_raw)->Apply(digest_sizes)->MinTime(0.2);

// OpenSSL's HMAC of each packet with the named digest, keyed per packet
// like hmac_sha1 and hmac_sha256 (EVP_MAC_init with the key recomputes the
// pads); seconds taken.
double openssl_hmac_seconds(const char* digest, const str& key, const str& packet, int64_t iterations) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    char digest_name[16];
    snprintf(digest_name, sizeof digest_name, "%s", digest);
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                           OSSL_PARAM_construct_end()};
    EVP_MAC_CTX_set_params(ctx, params);
    const auto* k = reinterpret_cast<const unsigned char*>(key.c_str());
    const auto* p = reinterpret_cast<const unsigned char*>(packet.c_str());
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t n = 0;
    auto start = clock_type::now();
    for (int64_t i = 0; i < iterations; ++i) {
        EVP_MAC_init(ctx, k, static_cast<size_t>(key.length()), nullptr);
        EVP_MAC_update(ctx, p, static_cast<size_t>(packet.length()));
        EVP_MAC_final(ctx, out, &n, sizeof(out));
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    double t = seconds_since(start);
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    return t;
}

// A 172-byte packet with a key of the digest's length (20 bytes is the SRTP
// authentication key).
void bm_hmac_packet(benchmark::State& state, const char* digest, str (*ours)(const str&, const str&),
                    int key_length) {
    str key = random_bytes(key_length);
    str packet = random_bytes(172);
    auto start = clock_type::now();
    for (auto _ : state) {
        str m = ours(key, packet);
        benchmark::DoNotOptimize(m);
    }
    double t = seconds_since(start);
    set_counters(state, packet.length(), t, openssl_hmac_seconds(digest, key, packet, state.iterations()));
    state.counters["ours_ns_per_packet"] = t * 1e9 / static_cast<double>(state.iterations());
}

BENCHMARK_CAPTURE(bm_hmac_packet, sha1, "SHA1", hmac_sha1, 20)->Apply(bench::live_lock)->MinTime(0.2);
BENCHMARK_CAPTURE(bm_hmac_packet, sha256, "SHA256", hmac_sha256, 32)->Apply(bench::live_lock)->MinTime(0.2);

}  // namespace
