// The SRTP and SRTCP steps of one context (srtp_context.h).
#include "media/srtp/srtp_context.h"

#include <cstring>

#include "crypto/byte_order.h"
#include "crypto/hmac.h"

namespace {

srtp_mac srtp_context_keyed_mac(const str& key) {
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

// HMAC-SHA1 of the data followed by `extra_length` bytes of `extra` (the
// roll-over counter of RTP; nothing for SRTCP).
void srtp_context_mac(const srtp_mac& key, const uint8_t* data, int length, const uint8_t* extra, int extra_length,
                      uint8_t out[20]) {
    sha1_context inner = key.inner;
    inner.update(data, length);
    if (extra_length > 0) inner.update(extra, extra_length);
    uint8_t digest[20];
    inner.final(digest);
    sha1_context outer = key.outer;
    outer.update(digest, 20);
    outer.final(out);
}

// Salt bytes [from, from + 4) of the counter block XOR a big-endian word.
void srtp_context_xor_word(aes_cm_context& cipher, int from, uint32_t word) {
    for (int i = 0; i < 4; ++i)
        cipher.counter_block[from + i] = static_cast<uint8_t>(cipher.saved_iv[from + i] ^ (word >> (24 - 8 * i)));
}

void srtp_context_xor_ssrc(aes_cm_context& cipher, const str& own, const uint8_t* ssrc) {
    uint8_t bytes[4] = {};
    if (ssrc)
        memcpy(bytes, ssrc, 4);
    else
        memcpy(bytes, own.c_str(), static_cast<size_t>(own.length() < 4 ? own.length() : 4));
    for (int i = 0; i < 4; ++i) cipher.counter_block[4 + i] = static_cast<uint8_t>(cipher.saved_iv[4 + i] ^ bytes[i]);
}

const srtp_replay_window* srtp_context_window_of(const srtp_replay_guard& guard, const uint8_t* ssrc) {
    for (const srtp_replay_window& w : guard.windows)
        if (w.last_use != 0 && memcmp(w.ssrc, ssrc, 4) == 0) return &w;
    return nullptr;
}

}  // namespace

srtp_context::~srtp_context() { clear(); }

srtp_session& srtp_context::session() {
    if (!session_) session_ = std::make_unique<srtp_session>();
    return *session_;
}

void srtp_context::clear() {
    ssrc.clear();
    tag_length = 0;
    mki_length = 0;
    mki_value = 0;
    rollover[static_cast<int>(srtp_stream::media)] = 0;
    if (session_) {
        // The ciphers wipe their keys as they go; the keyed hash states
        // are plain bytes.
        explicit_bzero(&session_->rtp_mac, sizeof session_->rtp_mac);
        explicit_bzero(&session_->rtcp_mac, sizeof session_->rtcp_mac);
        session_.reset();
    }
    active = false;
}

void derive_srtp_keys(srtp_context& ctx, const str& master_key, const str& master_salt, const str& ssrc) {
    ctx.ssrc = ssrc;
    ctx.rollover[0] = ctx.rollover[1] = 0;
    srtp_session& s = ctx.session();
    aes_cm_init(s.rtp, master_key, master_salt);
    srtp_kdf_rtp(s.rtp, master_salt);
    aes_cm_init(s.rtcp, master_key, master_salt);
    srtp_kdf_rtcp(s.rtcp, master_salt);
    s.rtp_mac = srtp_context_keyed_mac(s.rtp.derived_auth_key);
    s.rtcp_mac = srtp_context_keyed_mac(s.rtcp.derived_auth_key);
    // New keys are a new session: indexes seen under the old ones say
    // nothing about the new.
    s.rtp_replay[0] = s.rtp_replay[1] = srtp_replay_guard{};
    s.rtcp_replay = srtp_replay_guard{};
    ctx.active = true;
}

void srtp_set_rtp_index(srtp_context& ctx, uint16_t sequence, srtp_stream stream) {
    aes_cm_context& rtp = ctx.session().rtp;
    srtp_context_xor_word(rtp, 8, ctx.rollover[static_cast<int>(stream)]);
    rtp.counter_block[12] = static_cast<uint8_t>(rtp.saved_iv[12] ^ (sequence >> 8));
    rtp.counter_block[13] = static_cast<uint8_t>(rtp.saved_iv[13] ^ sequence);
    aes_cm_set_counter(rtp, 0);
}

void srtp_set_rtp_ssrc(srtp_context& ctx, const uint8_t* ssrc) {
    srtp_context_xor_ssrc(ctx.session().rtp, ctx.ssrc, ssrc);
}

void srtp_encrypt_rtp(srtp_context& ctx, uint8_t* payload, int n, uint32_t index) {
    ctx.rollover[static_cast<int>(srtp_stream::media)] = index >> 16;
    srtp_set_rtp_index(ctx, static_cast<uint16_t>(index), srtp_stream::media);
    srtp_set_rtp_ssrc(ctx, nullptr);
    if (n > 0) aes_cm_crypt_bytes(ctx.session().rtp, payload, n);
}

void srtp_decrypt_rtp(srtp_context& ctx, uint8_t* payload, int n, const uint8_t* ssrc) {
    srtp_set_rtp_ssrc(ctx, ssrc);
    if (n > 0) aes_cm_crypt_bytes(ctx.session().rtp, payload, n);
}

int srtp_protect_rtp(srtp_context& ctx, const uint8_t* packet, int n, srtp_stream stream, uint8_t tag[20]) {
    int length = ctx.tag_length;
    if (length <= 0) return 0;
    if (length > 20) length = 20;
    uint8_t roc[4];
    store_be32(roc, ctx.rollover[static_cast<int>(stream)]);
    uint8_t mac[20];
    srtp_context_mac(ctx.session().rtp_mac, packet, n, roc, 4, mac);
    memcpy(tag, mac, static_cast<size_t>(length));
    return length;
}

sha1_context srtp_hash_portion(srtp_context& ctx, const uint8_t* portion, int portion_length) {
    sha1_context inner = ctx.session().rtp_mac.inner;
    if (portion_length > 0) inner.update(portion, portion_length);
    return inner;
}

bool srtp_check_rollover(srtp_context& ctx, const uint8_t* tag, int tag_length, const sha1_context& portion_hashed,
                         int step, srtp_stream stream) {
    if (tag_length <= 0 || tag_length > 20) return false;
    uint32_t& counter = ctx.rollover[static_cast<int>(stream)];
    uint32_t candidate = step == 255 ? 0 : counter + static_cast<uint32_t>(step);
    uint8_t roc[4];
    store_be32(roc, candidate);
    sha1_context inner = portion_hashed;
    inner.update(roc, 4);
    uint8_t digest[20], mac[20];
    inner.final(digest);
    sha1_context outer = ctx.session().rtp_mac.outer;
    outer.update(digest, 20);
    outer.final(mac);
    if (!secret_bytes_equal(mac, tag, tag_length)) return false;
    counter = candidate;
    return true;
}

int srtcp_tag_length(const srtp_context& ctx) {
    int length = ctx.tag_length < 10 ? 10 : ctx.tag_length;
    return length > 20 ? 20 : length;
}

void srtp_set_rtcp_index(srtp_context& ctx, uint32_t index) {
    aes_cm_context& rtcp = ctx.session().rtcp;
    srtp_context_xor_word(rtcp, 10, index & 0x7FFFFFFF);
    aes_cm_set_counter(rtcp, 0);
}

void srtp_set_rtcp_ssrc(srtp_context& ctx, const uint8_t* ssrc) {
    srtp_context_xor_ssrc(ctx.session().rtcp, ctx.ssrc, ssrc);
}

void srtp_encrypt_rtcp(srtp_context& ctx, uint8_t* data, int n, uint32_t index) {
    srtp_set_rtcp_index(ctx, index);
    srtp_set_rtcp_ssrc(ctx, nullptr);
    if (n > 0) aes_cm_crypt_bytes(ctx.session().rtcp, data, n);
}

void srtp_decrypt_rtcp(srtp_context& ctx, uint8_t* data, int n, uint32_t index, const uint8_t* ssrc) {
    srtp_set_rtcp_index(ctx, index);
    srtp_set_rtcp_ssrc(ctx, ssrc);
    if (n > 0) aes_cm_crypt_bytes(ctx.session().rtcp, data, n);
}

void srtcp_add_tag(srtp_context& ctx, str& packet) {
    uint8_t mac[20];
    srtp_context_mac(ctx.session().rtcp_mac, reinterpret_cast<const uint8_t*>(packet.c_str()), packet.length(), nullptr,
                     0, mac);
    packet.append(reinterpret_cast<const char*>(mac), srtcp_tag_length(ctx));
}

bool srtcp_check_tag(srtp_context& ctx, const uint8_t* packet, int n) {
    int tag = srtcp_tag_length(ctx);
    int mki = ctx.mki_length < 0 ? 0 : ctx.mki_length;
    int portion = n - tag - mki;
    if (portion < 0) return false;
    uint8_t mac[20];
    srtp_context_mac(ctx.session().rtcp_mac, packet, portion, nullptr, 0, mac);
    return secret_bytes_equal(mac, packet + n - tag, tag);
}

bool srtp_replay_fresh(const srtp_replay_guard& guard, const uint8_t* ssrc, uint64_t index) {
    const srtp_replay_window* window = srtp_context_window_of(guard, ssrc);
    if (!window || index > window->highest) return true;
    uint64_t behind = window->highest - index;
    if (behind >= static_cast<uint64_t>(srtp_replay_window::size)) return false;
    return (window->seen[behind / 64] >> (behind % 64) & 1) == 0;
}

void srtp_replay_note(srtp_replay_guard& guard, const uint8_t* ssrc, uint64_t index) {
    srtp_replay_window* window = const_cast<srtp_replay_window*>(srtp_context_window_of(guard, ssrc));
    ++guard.stamp;
    if (!window) {
        window = &guard.windows[0];
        for (srtp_replay_window& w : guard.windows)
            if (w.last_use < window->last_use) window = &w;
        *window = srtp_replay_window{};
        memcpy(window->ssrc, ssrc, 4);
        window->highest = index;
        window->seen[0] = 1;
        window->last_use = guard.stamp;
        return;
    }
    window->last_use = guard.stamp;
    if (index > window->highest) {
        uint64_t shift = index - window->highest;
        if (shift >= 128) {
            window->seen[0] = window->seen[1] = 0;
        } else if (shift >= 64) {
            window->seen[1] = window->seen[0] << (shift - 64);
            window->seen[0] = 0;
        } else {
            window->seen[1] = window->seen[1] << shift | window->seen[0] >> (64 - shift);
            window->seen[0] <<= shift;
        }
        window->highest = index;
        window->seen[0] |= 1;
        return;
    }
    uint64_t behind = window->highest - index;
    if (behind < static_cast<uint64_t>(srtp_replay_window::size))
        window->seen[behind / 64] |= uint64_t{1} << (behind % 64);
}
