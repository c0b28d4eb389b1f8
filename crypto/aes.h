// The AES block cipher (128-, 192- and 256-bit keys) and the three modes the
// system uses on byte strings: CBC without padding, CFB with 128-bit
// feedback, and GCM with a 12-byte IV and a 16-byte tag; besides them the
// counter mode of SRTP on raw buffers (`crypt_counter16`).
//
// Users: the table database's column cipher (AES-128 CFB, one context set up
// anew for every value), the TLS/DTLS record layer (AES-128/256 in CBC or
// GCM, one context per direction) and SRTP (AES-128 counter mode, every
// media packet).
//
// Two implementations give identical results: a portable one built on shared
// round tables (computed once per process, read-only afterwards) with a 4-bit
// table GHASH, and one on the CPU's AES and carry-less multiply instructions,
// chosen at run time when the CPU has them (crypto/cpu_features.h).
//
// Hazards:
//  - A context has no lock; one call sequence runs on one thread at a time
//    under the lock of whoever owns the context.
//  - The chaining value carries over from call to call: consecutive encrypt
//    (or decrypt) calls continue one CBC or CFB stream.  After a CFB call that
//    ended in a partial chunk, the encrypting side holds that short cipher
//    text as chaining value and refuses to continue (empty results) until the
//    next init; the decrypting side keeps the last whole chunk.
//  - GCM decryption answers an empty string both for a failed tag and for an
//    authentic empty plain text; callers that must tell them apart pass the
//    `authentic` flag.
#pragma once

#include <cstdint>

#include "core/str.h"

// The modes.  Values other than these reach the context only by a cast and
// make every encrypt and decrypt call answer an empty string.
enum aes_mode : uint32_t {
    aes_cbc = 0,
    aes_cfb = 1,
    aes_gcm = 3,
};

class aes_cipher {
public:
    // 128 bits, CBC, no key yet.
    aes_cipher();
    aes_cipher(const aes_cipher& other) = default;
    aes_cipher& operator=(const aes_cipher& other) = default;
    // Wipes the key material.
    ~aes_cipher();

    // Selects the key size (128, 192 or 256 bits; any other value leaves the
    // context without rounds, so it answers nothing) and the mode.  Forgets
    // the key: an init call must follow.
    void set_key_size(int bits, aes_mode mode);

    // Expands the first 4 x Nk bytes of the key and takes the first 16 bytes
    // of the IV (the 4-byte salt in GCM) as chaining value; in GCM also
    // derives the hash key.  False, with the context left without a key, when
    // the key size is unset or the key or IV is too short.
    bool init_encrypt(const str& key, const str& iv);
    // The same, then (in CBC) turns the key schedule into the decryption
    // schedule; CFB and GCM decrypt with the forward cipher.
    bool init_decrypt(const str& key, const str& iv);

    // One 16-byte block; 17 to 128 bytes are taken as their first 16, longer
    // or shorter input answers an empty string, as does a context without a
    // key (or, for decrypt_block, without the decryption schedule).
    str encrypt_block(const str& block) const;
    str decrypt_block(const str& block) const;
    // Whole 16-byte blocks with the forward cipher, `out` may equal `in`:
    // the keystream of counter modes built on the context.  Nothing for a
    // context without a forward key.
    void encrypt_blocks(const uint8_t* in, uint8_t* out, int blocks) const;
    // Counter mode with a 16-bit block counter (the AES-CM of SRTP, RFC
    // 3711): `length` bytes of `in` XOR the forward cipher of successive
    // counter blocks, into `out` (which may equal `in`).  The first counter
    // block is `counter`; its last two bytes are a big-endian block counter
    // that rises by one per block and wraps without carrying into byte 13.
    // On return `counter` holds the block after the last one used (a partial
    // last block counts as used).  Nothing for a context without a forward
    // key.
    void crypt_counter16(uint8_t counter[16], const uint8_t* in, uint8_t* out, int length) const;

    // The whole data in the context's mode.  `aad` and `nonce` are used only
    // in GCM (the 8-byte nonce follows the salt to make the 12-byte IV);
    // other modes take empty strings.  CBC ignores bytes after the last whole
    // block.  GCM encryption appends the 16-byte tag (also to empty data);
    // GCM decryption expects it at the end and answers an empty string when
    // it does not match.  An unknown mode or a context without a key answers
    // an empty string.
    str encrypt(const str& data, const str& aad, const str& nonce);
    // `authentic`, when given, is set true when the result is genuine: the
    // tag matched (GCM) or the context could decrypt (CBC, CFB).
    str decrypt(const str& data, const str& aad, const str& nonce, bool* authentic = nullptr);

    // The names the table database uses for the same three steps.
    void init(int bits, aes_mode mode) { set_key_size(bits, mode); }
    bool set_encrypt_key(const str& key, const str& iv) { return init_encrypt(key, iv); }
    bool set_decrypt_key(const str& key, const str& iv) { return init_decrypt(key, iv); }

    // Supporting steps, public for tests.
    // FIPS 197 key expansion of the first 4 x Nk bytes (which must exist).
    void expand_key(const uint8_t* key);
    // The 4-bit GHASH table of the hash key H (16 bytes) and the powers of H
    // for the carry-less multiply.
    void ghash_init(const uint8_t* h);
    // X times H in GF(2^128) with the table; empty for more than 16 bytes
    // (shorter input is padded with zero bytes).
    str ghash_multiply(const str& x) const;

    aes_mode mode() const { return mode_; }
    int rounds() const { return rounds_; }

private:
    enum class schedule : uint8_t { none, forward, inverse };

    bool init_key(const str& key, const str& iv);
    void invert_schedule();
    bool hardware() const;

    str encrypt_cbc(const str& data);
    str decrypt_cbc(const str& data);
    str encrypt_cfb(const str& data);
    str decrypt_cfb(const str& data);
    str crypt_gcm(const str& data, const str& aad, const str& nonce, bool decrypting, bool* authentic);

    aes_mode mode_;
    // Multiples of H, each as two 64-bit halves, the first eight bytes
    // (big-endian) in half 0.
    uint64_t ghash_table_[16][2];
    int32_t block_words_;
    int32_t key_words_;
    int32_t rounds_;
    // Round keys; each word holds four key bytes in memory order, so the
    // array is also the byte layout the CPU instructions load.
    alignas(16) uint32_t expanded_key_[120];
    // H to H^8, byte-reversed, for the carry-less multiply.
    alignas(16) uint8_t ghash_powers_[8][16];
    // CBC and CFB: the IV, then the last cipher-text block (after a partial
    // CFB encryption, the partial block); GCM: the 4-byte salt.
    uint8_t chain_[16];
    int32_t chain_length_;
    schedule schedule_;
};

// Builds the shared round tables now; they are otherwise built by the first
// context.  Start-up calls it before the threads start.
void aes_build_tables();
// Forces the portable implementation for the whole process (benchmarks and
// tests compare the two); false returns to the CPU instructions where the
// CPU has them.
void aes_force_portable(bool portable);
// True when the CPU has the AES and carry-less multiply instructions.
bool aes_hardware_available();

// Helpers of the table construction, public for tests.
// Product in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
uint8_t gf256_multiply(uint8_t a, uint8_t b);
// Parity of the set bits of a byte.
uint8_t byte_parity(uint8_t x);
// The S-box on each byte of a word.
uint32_t aes_sub_word(uint32_t word);
// The four bits of a nibble in reverse order.
uint8_t nibble_reverse(uint8_t nibble);
