// The SRTP context of one direction of a call port (RFC 3711 with
// AES_CM_128_HMAC_SHA1_80 or _32): the single cryptographic steps that the
// call port strings together to protect and check RTP and RTCP.  The
// whole-packet procedures built from them are in srtp_packets.h.
//
// One context per direction of a call port (`srtp_rx`, `srtp_tx`).  Two
// roll-over counters: `media` serves the port's own stream, `relay` the
// relayed packets the port keeps apart from it.  The counter block of each
// cipher is set up again for every packet (salt XOR SSRC and index, block
// counter 0), so a packet's keystream never depends on the one before.
//
// Hazards: the context has no lock; its port serialises all use under
// srv_run_mutex.  Session keys live in the cipher contexts and the keyed
// MACs of its session only, wiped when the context forgets them; no
// function here logs.  Tags are compared in constant time.
#pragma once

#include <cstdint>
#include <memory>

#include "core/str.h"
#include "crypto/digest.h"
#include "media/srtp/aes_cm.h"

enum class srtp_stream : uint8_t { media, relay };

// HMAC-SHA1 under one key, with the padded key blocks hashed once.
struct srtp_mac {
    sha1_context inner;
    sha1_context outer;
};

// Which recent packet indexes of one sender have been accepted (RFC 3711
// section 3.3.2): the highest index seen and a bit per index below it.
struct srtp_replay_window {
    static constexpr int size = 128;
    uint64_t highest = 0;
    uint64_t seen[2] = {};  // bit i of the pair: highest - i was accepted
    uint8_t ssrc[4] = {};
    uint32_t last_use = 0;  // stamp of the latest packet noted; 0: unused
};

// The windows of the few senders (SSRCs) that one key serves; a further
// SSRC takes the window used longest ago.  Only packets that authenticate
// reach a window, so only the peer's own streams occupy them.
struct srtp_replay_guard {
    static constexpr int senders = 4;
    srtp_replay_window windows[senders];
    uint32_t stamp = 0;
};

// The session keys of a context and the windows of what they accepted:
// nearly all of a context's size, so a context makes them only when it is
// used (every call port has two contexts; few calls are secure).
struct srtp_session {
    aes_cm_context rtp;               // SRTP session cipher
    aes_cm_context rtcp;              // SRTCP session cipher
    srtp_mac rtp_mac;                 // under the SRTP session authentication key
    srtp_mac rtcp_mac;                // under the SRTCP session authentication key
    srtp_replay_guard rtp_replay[2];  // received RTP, by srtp_stream
    srtp_replay_guard rtcp_replay;    // received SRTCP indexes
};

struct srtp_context {
    str ssrc;                // 4 bytes of the sending stream; four zero bytes when receiving
    int32_t tag_length = 0;  // RTP tag bytes: 10, 4 or 0
    int32_t mki_length = 0;  // MKI bytes in the peer's packets
    uint32_t mki_value = 0;
    uint32_t rollover[2] = {};  // by srtp_stream
    bool active = false;        // keys derived

    srtp_context() = default;
    ~srtp_context();

    // The session, made on first use with every key zero until
    // derive_srtp_keys (as a context that was never keyed computes).
    srtp_session& session();
    // Empties the SSRC, zeroes the tag and MKI lengths, the MKI value and
    // the media roll-over counter, and forgets the keys (wiped) and the
    // replay windows; the relay counter keeps its value.
    void clear();

private:
    std::unique_ptr<srtp_session> session_;
};

// Stores the SSRC, sets both roll-over counters to 0 and derives the SRTP
// and SRTCP session keys from the 16-byte master key and 14-byte salt.
void derive_srtp_keys(srtp_context& ctx, const str& master_key, const str& master_salt, const str& ssrc);

// --- SRTP ---

// Counter block for a packet: block counter 0, bytes 8 to 11 the salt XOR
// the stream's roll-over counter, bytes 12 and 13 the salt XOR the
// sequence number.
void srtp_set_rtp_index(srtp_context& ctx, uint16_t sequence, srtp_stream stream);
// Bytes 4 to 7 of the counter block: the salt XOR the SSRC (4 bytes), or
// XOR the context's own SSRC when `ssrc` is null.
void srtp_set_rtp_ssrc(srtp_context& ctx, const uint8_t* ssrc);
// Encrypts n payload bytes in place as packet `index` (roll-over counter
// in the high 16 bits, sequence number in the low 16) of the context's own
// SSRC; the media roll-over counter becomes index / 65536.
void srtp_encrypt_rtp(srtp_context& ctx, uint8_t* payload, int n, uint32_t index);
// Decrypts n payload bytes in place for the packet's SSRC; the index was
// set before with srtp_set_rtp_index.
void srtp_decrypt_rtp(srtp_context& ctx, uint8_t* payload, int n, const uint8_t* ssrc);
// The tag of a sent packet (header and encrypted payload, n bytes) under
// the stream's roll-over counter, written to `tag`; returns its length,
// the context's tag length (0: no tag).
int srtp_protect_rtp(srtp_context& ctx, const uint8_t* packet, int n, srtp_stream stream, uint8_t tag[20]);
// The inner hash of the tag over the authenticated portion of a received
// packet (header and encrypted payload), shared by all roll-over
// candidates so that trying six costs little more than one HMAC.
sha1_context srtp_hash_portion(srtp_context& ctx, const uint8_t* portion, int portion_length);
// Tries one roll-over counter: the stream's counter plus `step` (32-bit
// wrap), or 0 when step is 255.  True when HMAC-SHA1 over the portion and
// that counter (4 bytes, big-endian), cut to the tag's length, equals the
// tag (compared in constant time); the candidate then becomes the stream's
// counter.  False leaves the counter as it was.
bool srtp_check_rollover(srtp_context& ctx, const uint8_t* tag, int tag_length, const sha1_context& portion_hashed,
                         int step, srtp_stream stream);

// --- SRTCP ---

// SRTCP tag bytes: the RTP tag length but at least 10.
int srtcp_tag_length(const srtp_context& ctx);
// Counter block of the SRTCP cipher: block counter 0, bytes 10 to 13 the
// salt XOR the 31-bit index.
void srtp_set_rtcp_index(srtp_context& ctx, uint32_t index);
// As srtp_set_rtp_ssrc, on the SRTCP cipher.
void srtp_set_rtcp_ssrc(srtp_context& ctx, const uint8_t* ssrc);
// Encrypts n bytes in place as SRTCP packet `index` of the own SSRC.
void srtp_encrypt_rtcp(srtp_context& ctx, uint8_t* data, int n, uint32_t index);
// Decrypts n bytes in place as SRTCP packet `index` of the given SSRC.
void srtp_decrypt_rtcp(srtp_context& ctx, uint8_t* data, int n, uint32_t index, const uint8_t* ssrc);
// Appends the SRTCP tag over the whole packet.
void srtcp_add_tag(srtp_context& ctx, str& packet);
// True when the packet's last srtcp_tag_length bytes are the tag over all
// but its last tag + MKI bytes (constant-time compare); false also for a
// packet too short to hold them.
bool srtcp_check_tag(srtp_context& ctx, const uint8_t* packet, int n);

// --- Replay ---

// Whether `index` of the sender `ssrc` (4 bytes) is new: above the highest
// of its window, or inside the window and not yet seen.  A sender without
// a window takes any index.
bool srtp_replay_fresh(const srtp_replay_guard& guard, const uint8_t* ssrc, uint64_t index);
// Records an accepted index (after its tag was checked).
void srtp_replay_note(srtp_replay_guard& guard, const uint8_t* ssrc, uint64_t index);
