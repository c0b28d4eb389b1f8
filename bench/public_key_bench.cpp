// Public-key operations against OpenSSL's libcrypto on the same keys: RSA
// signing and verification (PKCS#1 v1.5, SHA-256 DigestInfo), P-256 ECDH,
// ECDSA signing and verification.  Each benchmark times our operation in its
// loop and OpenSSL's beside it; the counter "ratio" is ours / OpenSSL's time
// per operation.  CALVORN_CRYPTO_PORTABLE forces our portable products
// (bench/crypto_paths.h).
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <chrono>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/crypto_paths.h"
#include "core/random.h"
#include "crypto/p256.h"
#include "crypto/rsa.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The length 19 is passed explicitly because the literal contains a zero byte at index 16; a
// constructor that looked for a terminator would stop there and lose the last three bytes.
const str& sha256_prefix() {
    static const str prefix("\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20", 19);
    return prefix;
}

// Mean wall-clock seconds per call of f. The loop ends only when both 0.3 s have passed and five
// calls are done: an operation of 100 ms reaches 0.3 s at its third call but still runs twice
// more. The clock is read after every call, so that small cost is part of the mean.
template <class F>
double seconds_per_op(F f) {
    int n = 0;
    auto start = clock_type::now();
    double elapsed = 0;
    while (elapsed < 0.3 || n < 5) {
        f();
        ++n;
        elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
    }
    return elapsed / n;
}

// The number as big-endian bytes without leading zeros: 65537 gives the three bytes 01 00 01.
// OpenSSL allocates the BIGNUM because bn starts as null, so it is freed here. A parameter that
// cannot be read gives an empty string.
str bn_param(EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    if (!EVP_PKEY_get_bn_param(key, name, &bn)) return str();
    std::vector<unsigned char> buf(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, buf.data());
    BN_free(bn);
    return str(buf.data(), static_cast<int>(buf.size()));
}

// An uncompressed P-256 point fills the buffer exactly: one form byte and two coordinates of 32
// bytes.
str public_point(EVP_PKEY* key) {
    unsigned char buf[65];
    size_t len = 0;
    EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, buf, sizeof buf, &len);
    return str(buf, static_cast<int>(len));
}

// One RSA key in both libraries' forms, with the public exponent and modulus kept as bytes for
// rsa_public_operation. A null `theirs` marks a pair that is not filled yet.
struct rsa_pair {
    EVP_PKEY* theirs = nullptr;
    rsa_key ours;
    str e, n;
};

// Makes the key on first use and keeps it, so 2048-bit signing and verification share one key and
// its generation stays out of the timed loops. Slot 1 serves every size other than 2048, so a
// third size would need a slot of its own; otherwise it would get whichever key was made there
// first.
rsa_pair& rsa_keys(int bits) {
    static rsa_pair pairs[2];
    rsa_pair& k = pairs[bits == 2048 ? 0 : 1];
    if (!k.theirs) {
        k.theirs = EVP_RSA_gen(static_cast<unsigned>(bits));
        k.e = bn_param(k.theirs, OSSL_PKEY_PARAM_RSA_E);
        k.n = bn_param(k.theirs, OSSL_PKEY_PARAM_RSA_N);
        k.ours.set_private(bn_param(k.theirs, OSSL_PKEY_PARAM_RSA_D), k.e, k.n,
                           bn_param(k.theirs, OSSL_PKEY_PARAM_RSA_FACTOR1),
                           bn_param(k.theirs, OSSL_PKEY_PARAM_RSA_FACTOR2));
    }
    return k;
}

// EVP_PKEY_sign takes the finished digest and does not hash it. Naming SHA-256 makes OpenSSL put
// the DigestInfo prefix in front, which our sign_digest is handed as an argument. The context is
// made and freed in each call, so that cost counts in OpenSSL's time.
str openssl_rsa_sign(EVP_PKEY* key, const str& digest) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_sign_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
    unsigned char sig[1024];
    // On entry the room in the buffer, on return the signature's length: 256 bytes for a 2048-bit
    // key.
    size_t len = sizeof sig;
    EVP_PKEY_sign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(digest.c_str()), 32);
    EVP_PKEY_CTX_free(ctx);
    return str(sig, static_cast<int>(len));
}

bool openssl_rsa_verify(EVP_PKEY* key, const str& digest, const str& sig) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_verify_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
    int ok =
        EVP_PKEY_verify(ctx, reinterpret_cast<const unsigned char*>(sig.c_str()), static_cast<size_t>(sig.length()),
                        reinterpret_cast<const unsigned char*>(digest.c_str()), 32);
    EVP_PKEY_CTX_free(ctx);
    // A mismatch gives 0 and other failures may give a negative value, so only 1 counts as valid.
    return ok == 1;
}

// The block that a valid signature of the digest opens to (without its 00).
str expected_block(int k, const str& digest) {
    // For a 2048-bit key k is 256 and t is 19 + 32 = 51 bytes, so the FF run is 202 long and the
    // block 1 + 202 + 1 + 51 = 255 bytes, one less than k.
    str t = sha256_prefix() + digest;
    return str(static_cast<unsigned char>(1), 1) + str(static_cast<unsigned char>(0xff), k - t.length() - 3) +
           str(static_cast<unsigned char>(0), 1) + t;
}

// Takes seconds per operation and shows microseconds. A ratio above 1 means ours is slower: 500 us
// against 250 us gives 2.
void report(benchmark::State& state, double ours, double theirs) {
    state.counters["ours_us"] = ours * 1e6;
    state.counters["openssl_us"] = theirs * 1e6;
    state.counters["ratio"] = ours / theirs;
}

void rsa_sign(benchmark::State& state, int bits) {
    bench::crypto_portable_forced();
    rsa_pair& k = rsa_keys(bits);
    str digest = random_bytes(32);
    // PKCS#1 v1.5 signing has no random part, so the two signatures of one digest must agree byte
    // for byte.
    if (k.ours.sign_digest(digest, sha256_prefix()) != openssl_rsa_sign(k.theirs, digest)) {
        state.SkipWithError("signatures differ");
        return;
    }
    // Measured before the state loop starts, so it does not enter the library's own timing.
    double theirs = seconds_per_op([&] { benchmark::DoNotOptimize(openssl_rsa_sign(k.theirs, digest)); });
    auto start = clock_type::now();
    for (auto _ : state) benchmark::DoNotOptimize(k.ours.sign_digest(digest, sha256_prefix()));
    // The iteration count is read after the loop has finished, and the result is a wall-clock mean
    // like the one for OpenSSL.
    double ours =
        std::chrono::duration<double>(clock_type::now() - start).count() / static_cast<double>(state.iterations());
    report(state, ours, theirs);
}

// Our side opens the signature with the public key and compares the whole block, while OpenSSL
// checks the padding inside its call. The expected block is built once beforehand, so our time
// covers the public operation and the comparison only.
void rsa_verify(benchmark::State& state, int bits) {
    bench::crypto_portable_forced();
    rsa_pair& k = rsa_keys(bits);
    str digest = random_bytes(32);
    str sig = openssl_rsa_sign(k.theirs, digest);
    str want = expected_block(bits / 8, digest);
    if (rsa_public_operation(k.e, k.n, sig, false) != want || !openssl_rsa_verify(k.theirs, digest, sig)) {
        state.SkipWithError("verification failed");
        return;
    }
    double theirs = seconds_per_op([&] { benchmark::DoNotOptimize(openssl_rsa_verify(k.theirs, digest, sig)); });
    auto start = clock_type::now();
    for (auto _ : state) benchmark::DoNotOptimize(rsa_public_operation(k.e, k.n, sig, false) == want);
    double ours =
        std::chrono::duration<double>(clock_type::now() - start).count() / static_cast<double>(state.iterations());
    report(state, ours, theirs);
}

void BM_rsa2048_sign(benchmark::State& state) { rsa_sign(state, 2048); }
void BM_rsa2048_verify(benchmark::State& state) { rsa_verify(state, 2048); }
void BM_rsa4096_verify(benchmark::State& state) { rsa_verify(state, 4096); }

struct ec_pair {
    EVP_PKEY* theirs = nullptr;
    str private_bytes;
    str point;
};

// Makes a new key on each call, unlike rsa_keys. The private bytes come from bn_param, so about
// one key in 256 has fewer than 32 of them.
ec_pair make_ec() {
    ec_pair k;
    k.theirs = EVP_EC_gen("P-256");
    k.private_bytes = bn_param(k.theirs, OSSL_PKEY_PARAM_PRIV_KEY);
    k.point = public_point(k.theirs);
    return k;
}

// The result is the x coordinate of the shared point, 32 bytes for P-256. The peer must be set
// after the init call and before the derivation.
str openssl_derive(EVP_PKEY* own, EVP_PKEY* peer) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(own, nullptr);
    EVP_PKEY_derive_init(ctx);
    EVP_PKEY_derive_set_peer(ctx, peer);
    unsigned char out[32];
    size_t len = sizeof out;
    EVP_PKEY_derive(ctx, out, &len);
    EVP_PKEY_CTX_free(ctx);
    return str(out, static_cast<int>(len));
}

void BM_p256_ecdh(benchmark::State& state) {
    bench::crypto_portable_forced();
    ec_pair a = make_ec(), b = make_ec();
    ec_key ours;
    // Our key takes a's private number directly, so both libraries combine a's private key with
    // b's public point and must reach the same secret.
    ours.ephemeral = bigint::from_bytes(a.private_bytes);
    if (ours.shared_secret(b.point) != openssl_derive(a.theirs, b.theirs)) {
        state.SkipWithError("secrets differ");
        return;
    }
    double theirs = seconds_per_op([&] { benchmark::DoNotOptimize(openssl_derive(a.theirs, b.theirs)); });
    auto start = clock_type::now();
    for (auto _ : state) benchmark::DoNotOptimize(ours.shared_secret(b.point));
    double mine =
        std::chrono::duration<double>(clock_type::now() - start).count() / static_cast<double>(state.iterations());
    report(state, mine, theirs);
}

str openssl_ecdsa_sign(EVP_PKEY* key, const str& digest) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_sign_init(ctx);
    // A DER signature for P-256 is at most 72 bytes: two integers of up to 33 bytes, each with a
    // 2-byte header, inside another 2-byte header.
    unsigned char sig[80];
    size_t len = sizeof sig;
    EVP_PKEY_sign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(digest.c_str()), 32);
    EVP_PKEY_CTX_free(ctx);
    return str(sig, static_cast<int>(len));
}

bool openssl_ecdsa_verify(EVP_PKEY* key, const str& digest, const str& sig) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_verify_init(ctx);
    int ok =
        EVP_PKEY_verify(ctx, reinterpret_cast<const unsigned char*>(sig.c_str()), static_cast<size_t>(sig.length()),
                        reinterpret_cast<const unsigned char*>(digest.c_str()), 32);
    EVP_PKEY_CTX_free(ctx);
    return ok == 1;
}

void BM_ecdsa_sign(benchmark::State& state) {
    bench::crypto_portable_forced();
    ec_pair k = make_ec();
    ec_key ours;
    ours.set_curve(0);
    ours.set_private_key(k.private_bytes);
    str digest = random_bytes(32);
    // ECDSA signatures normally differ from one signing to the next, so they cannot be compared as
    // in rsa_sign; OpenSSL has to accept ours instead.
    if (!openssl_ecdsa_verify(k.theirs, digest, ours.sign_der(digest))) {
        state.SkipWithError("signature rejected by OpenSSL");
        return;
    }
    double theirs = seconds_per_op([&] { benchmark::DoNotOptimize(openssl_ecdsa_sign(k.theirs, digest)); });
    auto start = clock_type::now();
    for (auto _ : state) benchmark::DoNotOptimize(ours.sign_der(digest));
    double mine =
        std::chrono::duration<double>(clock_type::now() - start).count() / static_cast<double>(state.iterations());
    report(state, mine, theirs);
}

// The reverse of the signing check: OpenSSL signs and our code verifies. Our key object gets no
// private key, since verify is given the public point as an argument.
void BM_ecdsa_verify(benchmark::State& state) {
    bench::crypto_portable_forced();
    ec_pair k = make_ec();
    str digest = random_bytes(32);
    str sig = openssl_ecdsa_sign(k.theirs, digest);
    ec_key ours;
    if (!ours.verify(k.point, digest, sig)) {
        state.SkipWithError("signature rejected");
        return;
    }
    double theirs = seconds_per_op([&] { benchmark::DoNotOptimize(openssl_ecdsa_verify(k.theirs, digest, sig)); });
    auto start = clock_type::now();
    for (auto _ : state) benchmark::DoNotOptimize(ours.verify(k.point, digest, sig));
    double mine =
        std::chrono::duration<double>(clock_type::now() - start).count() / static_cast<double>(state.iterations());
    report(state, mine, theirs);
}

}  // namespace

// The unit affects only the library's own time columns; report() converts the counters itself.
BENCHMARK(BM_rsa2048_sign)->Apply(bench::live_lock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rsa2048_verify)->Apply(bench::live_lock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rsa4096_verify)->Apply(bench::live_lock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_p256_ecdh)->Apply(bench::live_lock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ecdsa_sign)->Apply(bench::live_lock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ecdsa_verify)->Apply(bench::live_lock)->Unit(benchmark::kMicrosecond);
