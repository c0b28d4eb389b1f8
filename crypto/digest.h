// Message digests: MD4 (RFC 1320), MD5 (RFC 1321), SHA-1, SHA-256, SHA-384
// and SHA-512 (FIPS 180-4), computed by our own code on byte strings.
//
// Each digest is a context type for incremental hashing plus one-shot
// functions over one `str`.  Digests are raw bytes in a `str` (or written to
// a caller's buffer); only MD5 has its own lower-case hex form, which callers
// compare with the hex digests clients send, so its case matters.  Any other
// encoding of a digest is the caller's business (core/encoding.h).
//
// A context is a plain value owned by its caller: no lock, no pointer, no
// allocation while hashing.  The functions keep no state of their own and are
// called from both halves and the RTP thread at once, each on its own context.
//
// Finishing:
//  - SHA-256, SHA-384 and SHA-512: `final` / `final_str` re-initialise the
//    context, which then hashes a new message from scratch.
//  - MD4, MD5 and SHA-1: finishing leaves the context spent; discard it.
//
// Feeding a message in pieces of any length gives the same digest as feeding
// it whole; a negative length counts as empty.
#pragma once

#include <cstdint>

#include "core/str.h"

struct md4_context {
    uint32_t state[4];      // A, B, C, D
    uint32_t bit_count[2];  // message length in bits, low word first
    uint8_t block[64];      // partial block

    md4_context();
    void update(const str& data);
    void update(const void* data, int length);
    void final(uint8_t digest[16]);
    str final_raw();  // 16 bytes
};

struct md5_context {
    uint32_t state[4];      // A, B, C, D
    uint32_t bit_count[2];  // message length in bits, low word first
    uint8_t block[64];      // partial block

    md5_context();
    void update(const str& data);
    void update(const void* data, int length);
    void final(uint8_t digest[16]);
    str final_raw();  // 16 bytes
    str final_hex();  // 32 lower-case hex characters
};

struct sha1_context {
    uint32_t bit_count[2];  // message length in bits, low word first
    uint32_t state[5];
    uint8_t block[64];

    sha1_context();
    void update(const void* data, int length);
    void update(const str& data);
    void final(uint8_t digest[20]);
};

struct sha256_context {
    int32_t fill;         // bytes in `block`
    uint64_t byte_count;  // whole blocks hashed so far, in bytes
    uint32_t state[8];
    uint8_t block[64];

    sha256_context();
    void update(const void* data, int length);
    void update(const str& data);
    void final(uint8_t digest[32]);
    str final_str();
};

struct sha384_context {
    int32_t fill;
    uint64_t byte_count;
    uint64_t state[8];
    uint8_t block[128];

    sha384_context();
    void update(const void* data, int length);
    void update(const str& data);
    void final(uint8_t digest[48]);
    str final_str();
};

struct sha512_context {
    int32_t fill;
    uint64_t byte_count;
    uint64_t state[8];
    uint8_t block[128];

    sha512_context();
    void update(const void* data, int length);
    void update(const str& data);
    void final(uint8_t digest[64]);
    str final_str();
};

// SHA-1 and SHA-256 run on the CPU's SHA instructions where it has them
// (crypto/cpu_features.h), else on portable code; both give the same
// digests.  digest_force_portable(true) forces the portable code for the
// whole process (tests and benchmarks compare the two); false returns to
// the instructions where the CPU has them.
void digest_force_portable(bool portable);
// True when the CPU has the SHA instructions.
bool digest_instructions_available();

// One-shot digests of a whole string.
str md4_raw(const str& data);
str md5_raw(const str& data);
str md5_hex(const str& data);  // 32 characters of "0123456789abcdef"
str sha1_raw(const str& data);
str sha256_raw(const str& data);
str sha384_raw(const str& data);
str sha512_raw(const str& data);
