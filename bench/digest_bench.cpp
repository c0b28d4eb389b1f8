// Digest, HMAC and AES-128 counter-mode speed against OpenSSL's EVP
// interface in the same process, on inputs of 64 bytes, 1500 bytes (an
// Ethernet frame) and 64 KiB:
//   md5, sha1, sha256    - the digest of the whole input (md5_raw, ...);
//   hmac_sha1/256        - HMAC keyed per call (20- and 32-byte keys), as
//                          hmac_sha1 and hmac_sha256 are;
//   aes128_ctr           - the SRTP counter mode (aes_cm_crypt_bytes) with
//                          the counter block set before each call, as SRTP
//                          sets it per packet; OpenSSL's AES-128-CTR with
//                          its IV set per call;
// and HMAC-SHA1 and HMAC-SHA256 on a 172-byte packet (an SRTP packet of
// 20 ms of G.711 audio).  Batches of each side alternate (bench_compare.h),
// timed on the thread's CPU clock.  Counters: ours_ns and openssl_ns per
// operation and ratio (ours / OpenSSL; below 1 means faster); the summary
// at the end gives the medians of --benchmark_repetitions.
//
// Two runs compare like with like:
//   taskset -c 2 calvorn_bench --benchmark_filter='digest|hmac|aes128_ctr'
//       our CPU-instruction code (SHA extensions, AES-NI) against OpenSSL
//       with its own CPU dispatch;
//   OPENSSL_ia32cap=0 CALVORN_CRYPTO_PORTABLE=1 calvorn_bench ...
//       our portable code against OpenSSL's plain integer code (OpenSSL
//       reads OPENSSL_ia32cap once when it loads, so this needs a process of
//       its own).
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>

#include "bench/bench_compare.h"
#include "bench/crypto_paths.h"
#include "core/random.h"
#include "crypto/aes.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "media/srtp/aes_cm.h"

namespace {

const char* code_label(bool instructions_available) {
    const char* openssl =
        getenv("OPENSSL_ia32cap") && *getenv("OPENSSL_ia32cap") ? "openssl_ia32cap set" : "openssl native dispatch";
    static char label[96];
    snprintf(label, sizeof label, "ours %s, %s",
             bench::crypto_portable_forced() || !instructions_available ? "portable" : "cpu instructions", openssl);
    return label;
}

// Inputs of 64, 1500 and 65536 bytes, locking on as the server runs.
void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"lock", "bytes"})->Args({1, 64})->Args({1, 1500})->Args({1, 65536});
    b->Setup(bench::lock_setup)->Teardown(bench::lock_teardown);
}

std::string what(const char* name, const benchmark::State& state) {
    return std::string(name) + " " + std::to_string(state.range(1)) + " B";
}

// OpenSSL's digest of one input with a reused context.
struct openssl_digest {
    EVP_MD* md;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    explicit openssl_digest(const char* name) : md(EVP_MD_fetch(nullptr, name, nullptr)) {}
    ~openssl_digest() {
        EVP_MD_CTX_free(ctx);
        EVP_MD_free(md);
    }
    void run(const str& input) {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestInit_ex2(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, input.c_str(), static_cast<size_t>(input.length()));
        EVP_DigestFinal_ex(ctx, out, &n);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
};

void bm_digest(benchmark::State& state, const char* name, const char* openssl_name, str (*ours)(const str&)) {
    bench::crypto_portable_forced();
    str input = random_bytes(static_cast<int>(state.range(1)));
    openssl_digest theirs(openssl_name);
    bench::compare(
        state, what(name, state).c_str(),
        [&] {
            str d = ours(input);
            benchmark::DoNotOptimize(d);
        },
        "openssl", [&] { theirs.run(input); });
    state.SetBytesProcessed(state.iterations() * bench::batch * input.length());
    state.SetLabel(code_label(digest_instructions_available()));
}

BENCHMARK_CAPTURE(bm_digest, md5, "digest MD5", "MD5", md5_raw)->Apply(sizes)->MinTime(0.2);
BENCHMARK_CAPTURE(bm_digest, sha1, "digest SHA-1", "SHA1", sha1_raw)->Apply(sizes)->MinTime(0.2);
BENCHMARK_CAPTURE(bm_digest, sha256, "digest SHA-256", "SHA256", sha256_raw)->Apply(sizes)->MinTime(0.2);

// OpenSSL's HMAC keyed per call like hmac_sha1 and hmac_sha256 (EVP_MAC_init
// with the key recomputes the pads).
struct openssl_hmac {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    explicit openssl_hmac(const char* digest) {
        char digest_name[16];
        snprintf(digest_name, sizeof digest_name, "%s", digest);
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                               OSSL_PARAM_construct_end()};
        EVP_MAC_CTX_set_params(ctx, params);
    }
    ~openssl_hmac() {
        EVP_MAC_CTX_free(ctx);
        EVP_MAC_free(mac);
    }
    void run(const str& key, const str& data) {
        unsigned char out[EVP_MAX_MD_SIZE];
        size_t n = 0;
        EVP_MAC_init(ctx, reinterpret_cast<const unsigned char*>(key.c_str()), static_cast<size_t>(key.length()),
                     nullptr);
        EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data.c_str()), static_cast<size_t>(data.length()));
        EVP_MAC_final(ctx, out, &n, sizeof(out));
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
};

void hmac_compare(benchmark::State& state, const std::string& label, const char* digest,
                  str (*ours)(const str&, const str&), int key_length, int data_length) {
    bench::crypto_portable_forced();
    str key = random_bytes(key_length);
    str data = random_bytes(data_length);
    openssl_hmac theirs(digest);
    bench::compare(
        state, label.c_str(),
        [&] {
            str m = ours(key, data);
            benchmark::DoNotOptimize(m);
        },
        "openssl", [&] { theirs.run(key, data); });
    state.SetBytesProcessed(state.iterations() * bench::batch * data_length);
    state.SetLabel(code_label(digest_instructions_available()));
}

void bm_hmac(benchmark::State& state, const char* name, const char* digest, str (*ours)(const str&, const str&),
             int key_length) {
    hmac_compare(state, what(name, state), digest, ours, key_length, static_cast<int>(state.range(1)));
}

BENCHMARK_CAPTURE(bm_hmac, sha1, "HMAC-SHA1", "SHA1", hmac_sha1, 20)->Apply(sizes)->MinTime(0.2);
BENCHMARK_CAPTURE(bm_hmac, sha256, "HMAC-SHA256", "SHA256", hmac_sha256, 32)->Apply(sizes)->MinTime(0.2);

// A 172-byte packet with a key of the digest's length (20 bytes is the SRTP
// authentication key).
void bm_hmac_packet(benchmark::State& state, const char* name, const char* digest, str (*ours)(const str&, const str&),
                    int key_length) {
    hmac_compare(state, name, digest, ours, key_length, 172);
}

BENCHMARK_CAPTURE(bm_hmac_packet, sha1, "HMAC-SHA1 172 B packet", "SHA1", hmac_sha1, 20)
    ->Apply(bench::live_lock)
    ->MinTime(0.2);
BENCHMARK_CAPTURE(bm_hmac_packet, sha256, "HMAC-SHA256 172 B packet", "SHA256", hmac_sha256, 32)
    ->Apply(bench::live_lock)
    ->MinTime(0.2);

// AES-128 counter mode in place, the counter block (salt-like bytes and a
// zero block counter) set before every call on both sides.
void bm_aes128_ctr(benchmark::State& state) {
    bench::crypto_portable_forced();
    const int n = static_cast<int>(state.range(1));
    str key = random_bytes(16);
    str iv = random_bytes(14) + str(static_cast<unsigned char>(0), 2);
    str ours_buffer = random_bytes(n), their_buffer = ours_buffer;
    auto* ours_bytes = reinterpret_cast<uint8_t*>(ours_buffer.c_str_writable());
    auto* their_bytes = reinterpret_cast<unsigned char*>(their_buffer.c_str_writable());
    aes_cm_context ctx;
    aes_cm_init(ctx, key, iv);
    EVP_CIPHER_CTX* theirs = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(theirs, EVP_aes_128_ctr(), nullptr, reinterpret_cast<const unsigned char*>(key.c_str()),
                       reinterpret_cast<const unsigned char*>(iv.c_str()));
    bench::compare(
        state, what("AES-128-CTR", state).c_str(),
        [&] {
            memcpy(ctx.counter_block, ctx.saved_iv, 16);
            aes_cm_crypt_bytes(ctx, ours_bytes, n);
            benchmark::DoNotOptimize(ours_bytes);
            benchmark::ClobberMemory();
        },
        "openssl",
        [&] {
            int out = 0;
            EVP_EncryptInit_ex(theirs, nullptr, nullptr, nullptr, reinterpret_cast<const unsigned char*>(iv.c_str()));
            EVP_EncryptUpdate(theirs, their_bytes, &out, their_bytes, n);
            benchmark::DoNotOptimize(their_bytes);
            benchmark::ClobberMemory();
        });
    EVP_CIPHER_CTX_free(theirs);
    state.SetBytesProcessed(state.iterations() * bench::batch * n);
    state.SetLabel(code_label(aes_hardware_available()));
}

BENCHMARK(bm_aes128_ctr)->Apply(sizes)->MinTime(0.2);

}  // namespace
