// AES counter mode (AES-CM) and the key derivation of SRTP (RFC 3711
// sections 4.1.1 and 4.3), on the AES-128 block cipher of crypto/aes.
//
// An `aes_cm_context` turns a key and a 16-byte counter block into a
// keystream: the counter block's bytes 14 and 15 are a 16-bit block counter
// (big-endian) that rises by one per 16 bytes and wraps without touching
// byte 13.  Each `aes_cm_crypt` call starts at the current counter and
// discards what is left of its last block, so the next call begins with the
// next counter value.  The SRTP layer sets the counter block before each
// packet (the session salt with SSRC and index XORed in, counter 0).
//
// The key derivation of RFC 3711 with key derivation rate 0 makes the
// session keys of SRTP (labels 0, 2, 1: cipher key, salt, authentication
// key) or SRTCP (labels 3, 5, 4) under the master key given to
// `aes_cm_init`, then re-keys the context with the session cipher key and
// salt.  The master key is not kept.
//
// A context belongs to one direction of one call port and is used under
// srv_run_mutex by one thread at a time; it has no lock.  The cipher's
// tables are built before the threads start (`aes_build_tables`).
#pragma once

#include <cstdint>

#include "core/str.h"
#include "crypto/aes.h"

struct aes_cm_context {
    uint8_t counter_block[16] = {};  // next counter block to encrypt
    uint8_t saved_iv[16] = {};       // initial counter block with a zero counter
    aes_cipher cipher;               // keyed with the first 16 key bytes
    str master_salt;                 // the initial counter block as given
    str derived_key;                 // session cipher key (16 bytes)
    str derived_salt;                // 16 keystream bytes; the first 14 are the session salt
    str derived_auth_key;            // session authentication key (20 bytes)
};

// Keys the context with the first 16 bytes of `key` and takes the first 16
// bytes of `iv` as counter block; missing bytes count as zero, and the
// block counter starts at 0.
void aes_cm_init(aes_cm_context& ctx, const str& key, const str& iv);
// `in` XOR the keystream, as long as `in`; encrypts and decrypts.
str aes_cm_crypt(aes_cm_context& ctx, const str& in);
// The same in place on n bytes.
void aes_cm_crypt_bytes(aes_cm_context& ctx, uint8_t* data, int n);
// Sets the block counter (bytes 14 and 15).
void aes_cm_set_counter(aes_cm_context& ctx, uint16_t counter);

// The session keys of SRTP or SRTCP from the master key of the preceding
// aes_cm_init and the 14-byte master salt; the context is re-keyed with
// the session cipher key and salt.
void srtp_kdf_rtp(aes_cm_context& ctx, const str& master_salt);
void srtp_kdf_rtcp(aes_cm_context& ctx, const str& master_salt);
