// The processor's cipher, digest and multi-word arithmetic instructions,
// read once from cpuid.
//
// The AES code (crypto/aes.cpp), the SHA-1 and SHA-256 code
// (crypto/sha1.cpp, crypto/sha2.cpp) and the Montgomery products of the
// public-key arithmetic (crypto/bigint.cpp, crypto/p256.cpp) each keep a
// portable implementation and one on these instructions, compiled with
// per-function target attributes, and choose between them at run time.  The
// features are read once, by the first call (start-up makes one before the
// threads run), and never change afterwards.  The switches that force the
// portable code for tests and benchmarks (`aes_force_portable` in
// crypto/aes.h, `digest_force_portable` in crypto/digest.h,
// `public_key_force_portable` below) only narrow what is used, never widen
// it beyond what the CPU has.
#pragma once

#include <atomic>

struct cpu_crypto_features {
    bool aes;  // AES-NI and PCLMULQDQ, with SSSE3 and SSE4.1
    bool sha;  // the SHA extensions (SHA-1 and SHA-256), with SSSE3 and SSE4.1
    bool adx;  // BMI2 and ADX: MULX, ADCX and ADOX (two independent carry chains)
};

const cpu_crypto_features& cpu_crypto();

// The target attribute of the functions that use the SHA instructions.
#define CALVORN_SHA_INSTRUCTIONS __attribute__((target("sha,ssse3,sse4.1")))

// Whether SHA-1 and SHA-256 run on the SHA instructions: the CPU has them
// and the portable code is not forced.  Read once per run of blocks.
extern std::atomic<bool> sha_instructions_on;
inline bool sha_instructions_in_use() { return sha_instructions_on.load(std::memory_order_relaxed); }

// The target attribute of the functions that use MULX, ADCX and ADOX.
#define CALVORN_ADX_INSTRUCTIONS __attribute__((target("bmi2,adx")))

// Whether the Montgomery products of `bigint` and of the P-256 code run on
// MULX, ADCX and ADOX: the CPU has them and the portable code is not forced.
// Read once per product.
extern std::atomic<bool> adx_instructions_on;
inline bool adx_instructions_in_use() { return adx_instructions_on.load(std::memory_order_relaxed); }
// public_key_force_portable(true) forces the portable products for the whole
// process (tests and benchmarks compare the two; the results are the same);
// false returns to the instructions where the CPU has them.
void public_key_force_portable(bool portable);
