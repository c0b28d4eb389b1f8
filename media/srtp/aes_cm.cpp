// AES counter mode and the SRTP key derivation (aes_cm.h).
#include "media/srtp/aes_cm.h"

#include <cstring>

namespace {

void aes_cm_copy_padded(uint8_t* out, const str& in, int n) {
    memset(out, 0, static_cast<size_t>(n));
    memcpy(out, in.c_str(), static_cast<size_t>(in.length() < n ? in.length() : n));
}

// One RFC 3711 derivation: the counter block is the master salt with the
// label XORed into byte 7 and a zero counter (each label starts at
// counter 0); the key is the keystream.
str aes_cm_derive(aes_cm_context& ctx, uint8_t label, int length) {
    aes_cm_copy_padded(ctx.counter_block, ctx.master_salt.left(14), 16);
    ctx.counter_block[7] ^= label;
    str out = str(static_cast<unsigned char>(0), length);
    return aes_cm_crypt(ctx, out);
}

void aes_cm_derive_session(aes_cm_context& ctx, const str& master_salt, uint8_t cipher, uint8_t auth, uint8_t salt) {
    ctx.master_salt = master_salt;
    ctx.derived_key = aes_cm_derive(ctx, cipher, 16);
    ctx.derived_salt = aes_cm_derive(ctx, salt, 16);
    ctx.derived_auth_key = aes_cm_derive(ctx, auth, 20);
    aes_cm_init(ctx, ctx.derived_key, ctx.derived_salt);
}

}  // namespace

void aes_cm_init(aes_cm_context& ctx, const str& key, const str& iv) {
    ctx.master_salt = iv;
    aes_cm_copy_padded(ctx.counter_block, iv, 16);
    ctx.counter_block[14] = ctx.counter_block[15] = 0;
    memcpy(ctx.saved_iv, ctx.counter_block, 16);
    uint8_t key_bytes[16];
    aes_cm_copy_padded(key_bytes, key, 16);
    ctx.cipher.set_key_size(128, aes_cbc);
    ctx.cipher.init_encrypt(str(key_bytes, 16), str(ctx.counter_block, 16));
    explicit_bzero(key_bytes, sizeof key_bytes);
}

void aes_cm_crypt_bytes(aes_cm_context& ctx, uint8_t* data, int n) {
    ctx.cipher.crypt_counter16(ctx.counter_block, data, data, n);
}

str aes_cm_crypt(aes_cm_context& ctx, const str& in) {
    str out = in;
    if (out.empty()) return out;
    aes_cm_crypt_bytes(ctx, reinterpret_cast<uint8_t*>(out.c_str_writable()), out.length());
    return out;
}

void aes_cm_set_counter(aes_cm_context& ctx, uint16_t counter) {
    ctx.counter_block[14] = static_cast<uint8_t>(counter >> 8);
    ctx.counter_block[15] = static_cast<uint8_t>(counter);
}

void srtp_kdf_rtp(aes_cm_context& ctx, const str& master_salt) { aes_cm_derive_session(ctx, master_salt, 0, 1, 2); }

void srtp_kdf_rtcp(aes_cm_context& ctx, const str& master_salt) { aes_cm_derive_session(ctx, master_salt, 3, 4, 5); }
