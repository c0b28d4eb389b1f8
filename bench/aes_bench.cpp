// AES-128 throughput of aes_cipher against OpenSSL's EVP interface, CBC,
// CFB-128 and GCM, both directions, on a TLS-record-sized buffer (1500
// bytes; CBC takes its 1488 whole-block bytes) and a large one (64 KiB).  Counters: ours_MBps, openssl_MBps and
// ratio (ours / OpenSSL; above 1 means faster).
//
// Two runs compare like with like:
//   calvorn_bench --benchmark_filter=aes
//       the AES-NI/PCLMULQDQ path against OpenSSL with its own CPU dispatch;
//   OPENSSL_ia32cap=0 CALVORN_CRYPTO_PORTABLE=1 calvorn_bench --benchmark_filter=aes
//       the portable tables against OpenSSL's generic C code (OpenSSL reads
//       OPENSSL_ia32cap once when it loads).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/crypto_paths.h"
#include "core/random.h"
#include "crypto/aes.h"

namespace {

enum class direction { encrypt, decrypt };

const EVP_CIPHER* evp_cipher(aes_mode mode) {
    switch (mode) {
        case aes_cbc:
            return EVP_aes_128_cbc();
        case aes_cfb:
            return EVP_aes_128_cfb128();
        case aes_gcm:
            return EVP_aes_128_gcm();
    }
    return nullptr;
}

// Runs OpenSSL over the same input `iterations` times; seconds taken.
double openssl_seconds(aes_mode mode, direction dir, const str& key, const str& iv, const str& aad, const str& input,
                       int64_t iterations) {
    const auto* k = reinterpret_cast<const unsigned char*>(key.c_str());
    const auto* in = reinterpret_cast<const unsigned char*>(input.c_str());
    int length = input.length();
    bool enc = dir == direction::encrypt;
    if (mode == aes_gcm && !enc) length -= 16;
    std::vector<unsigned char> out(static_cast<size_t>(length) + 32);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, evp_cipher(mode), nullptr, k, reinterpret_cast<const unsigned char*>(iv.c_str()), enc);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < iterations; ++i) {
        if (mode != aes_cbc)
            EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, reinterpret_cast<const unsigned char*>(iv.c_str()), enc);
        if (mode == aes_gcm) {
            EVP_CipherUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(aad.c_str()), aad.length());
            EVP_CipherUpdate(ctx, out.data(), &n, in, length);
            if (enc) {
                EVP_CipherFinal_ex(ctx, out.data() + n, &n);
                EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + length);
            } else {
                EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(in + length));
                if (EVP_CipherFinal_ex(ctx, out.data() + n, &n) != 1) abort();
            }
        } else {
            EVP_CipherUpdate(ctx, out.data(), &n, in, length);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    auto stop = std::chrono::steady_clock::now();
    EVP_CIPHER_CTX_free(ctx);
    return std::chrono::duration<double>(stop - start).count();
}

void bm_aes128(benchmark::State& state, aes_mode mode, direction dir) {
    const bool portable = bench::crypto_portable_forced();
    const int size = static_cast<int>(state.range(1));
    str key = random_bytes(16);
    str iv = random_bytes(mode == aes_gcm ? 12 : 16);
    str aad = mode == aes_gcm ? random_bytes(13) : str();  // a TLS 1.2 record header
    str nonce = mode == aes_gcm ? iv.mid(4) : str();
    str salt = mode == aes_gcm ? iv.left(4) : iv;
    // CBC takes whole blocks only (a TLS record is padded to them).
    str plain = random_bytes(mode == aes_cbc ? size / 16 * 16 : size);

    str input = plain;
    if (dir == direction::decrypt) {
        aes_cipher sealer;
        sealer.set_key_size(128, mode);
        sealer.init_encrypt(key, salt);
        input = sealer.encrypt(plain, aad, nonce);
    }
    aes_cipher c;
    c.set_key_size(128, mode);
    if (dir == direction::encrypt)
        c.init_encrypt(key, salt);
    else
        c.init_decrypt(key, salt);

    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // CBC runs on as one stream.  CFB starts anew with every buffer, as
        // the column cipher does (a stream cannot go on after a partial
        // block); GCM takes the nonce with every call.
        if (mode == aes_cfb) {
            if (dir == direction::encrypt)
                c.init_encrypt(key, salt);
            else
                c.init_decrypt(key, salt);
        }
        str out = dir == direction::encrypt ? c.encrypt(input, aad, nonce) : c.decrypt(input, aad, nonce);
        benchmark::DoNotOptimize(out);
        if (out.empty()) state.SkipWithError("empty result");
    }
    auto stop = std::chrono::steady_clock::now();
    double ours = std::chrono::duration<double>(stop - start).count();
    double theirs = openssl_seconds(mode, dir, key, iv, aad, input, state.iterations());

    double bytes = static_cast<double>(plain.length()) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["ours_MBps"] = bytes / ours / 1e6;
    state.counters["openssl_MBps"] = bytes / theirs / 1e6;
    state.counters["ratio"] = theirs / ours;
    state.SetLabel(portable || !aes_hardware_available() ? "portable" : "aes-ni");
}

#define CALVORN_AES_BENCH(name, mode, dir) \
    BENCHMARK_CAPTURE(bm_aes128, name, mode, dir)->ArgNames({"lock", "bytes"})->Args({1, 1500})->Args({1, 65536}) \
        ->Setup(bench::lock_setup)->Teardown(bench::lock_teardown)->MinTime(0.2)

CALVORN_AES_BENCH(cbc_encrypt, aes_cbc, direction::encrypt);
CALVORN_AES_BENCH(cbc_decrypt, aes_cbc, direction::decrypt);
CALVORN_AES_BENCH(cfb_encrypt, aes_cfb, direction::encrypt);
CALVORN_AES_BENCH(cfb_decrypt, aes_cfb, direction::decrypt);
CALVORN_AES_BENCH(gcm_encrypt, aes_gcm, direction::encrypt);
CALVORN_AES_BENCH(gcm_decrypt, aes_gcm, direction::decrypt);

}  // namespace
