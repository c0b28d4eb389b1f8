// Stand-in for the SRTP packet layer: its sending side, the tags of sent packets and SRTCP.
#include "media/srtp/srtp_context.h"

#include <cstring>

#include "crypto/hmac.h"

namespace {

srtp_mac keyed_mac(const str& key) {
    uint8_t pad[64] = {};
    memcpy(pad, key.c_str(), static_cast<size_t>(key.length() < 64 ? key.length() : 64));
    srtp_mac mac;
    uint8_t block[64];
    for (int i = 0; i < 64; ++i) block[i] = static_cast<uint8_t>(pad[i] ^ 0x36);
    mac.inner.update(block, 64);
    for (int i = 0; i < 64; ++i) block[i] = static_cast<uint8_t>(pad[i] ^ 0x5c);
    mac.outer.update(block, 64);
    explicit_bzero(pad, sizeof pad);
    explicit_bzero(block, sizeof block);
    return mac;
}

void mac_of(const srtp_mac& key, const uint8_t* data, int length, const uint8_t roc[4], uint8_t out[20]) {
    sha1_context inner = key.inner;
    inner.update(data, length);
    inner.update(roc, 4);
    uint8_t digest[20];
    inner.final(digest);
    sha1_context outer = key.outer;
    outer.update(digest, 20);
    outer.final(out);
}

}  // namespace

void srtp_context::clear() {
    ssrc.clear();
    tag_length = 0;
    mki_length = 0;
    mki_value = 0;
    rollover[static_cast<int>(srtp_stream::media)] = 0;
    rtp = aes_cm_context{};
    rtcp = aes_cm_context{};
    rtp_mac = srtp_mac{};
    active = false;
}

void derive_srtp_keys(srtp_context& ctx, const str& master_key, const str& master_salt, const str& ssrc) {
    ctx.ssrc = ssrc;
    ctx.rollover[0] = ctx.rollover[1] = 0;
    aes_cm_init(ctx.rtp, master_key, master_salt);
    srtp_kdf_rtp(ctx.rtp, master_salt);
    aes_cm_init(ctx.rtcp, master_key, master_salt);
    srtp_kdf_rtcp(ctx.rtcp, master_salt);
    ctx.rtp_mac = keyed_mac(ctx.rtp.derived_auth_key);
    ctx.active = true;
}

void srtp_set_rtp_index(srtp_context& ctx, uint16_t sequence, srtp_stream stream) {
    uint32_t roc = ctx.rollover[static_cast<int>(stream)];
    uint8_t* block = ctx.rtp.counter_block;
    const uint8_t* salt = ctx.rtp.saved_iv;
    for (int i = 0; i < 4; ++i) block[8 + i] = static_cast<uint8_t>(salt[8 + i] ^ (roc >> (24 - 8 * i)));
    block[12] = static_cast<uint8_t>(salt[12] ^ (sequence >> 8));
    block[13] = static_cast<uint8_t>(salt[13] ^ sequence);
    aes_cm_set_counter(ctx.rtp, 0);
}

void srtp_set_rtp_ssrc(srtp_context& ctx, const uint8_t* ssrc) {
    for (int i = 0; i < 4; ++i) ctx.rtp.counter_block[4 + i] = static_cast<uint8_t>(ctx.rtp.saved_iv[4 + i] ^ ssrc[i]);
}

void srtp_decrypt_rtp(srtp_context& ctx, uint8_t* payload, int n, const uint8_t* ssrc) {
    srtp_set_rtp_ssrc(ctx, ssrc);
    aes_cm_crypt_bytes(ctx.rtp, payload, n);
}

bool srtp_check_rollover(srtp_context& ctx, const uint8_t* tag, int tag_length, const uint8_t* portion,
                         int portion_length, int step, srtp_stream stream) {
    if (tag_length <= 0 || tag_length > 20) return false;
    uint32_t& counter = ctx.rollover[static_cast<int>(stream)];
    uint32_t candidate = step == 255 ? 0 : counter + static_cast<uint32_t>(step);
    uint8_t roc[4] = {static_cast<uint8_t>(candidate >> 24), static_cast<uint8_t>(candidate >> 16),
                      static_cast<uint8_t>(candidate >> 8), static_cast<uint8_t>(candidate)};
    uint8_t mac[20];
    mac_of(ctx.rtp_mac, portion, portion_length, roc, mac);
    if (!secret_bytes_equal(mac, tag, tag_length)) return false;
    counter = candidate;
    return true;
}
