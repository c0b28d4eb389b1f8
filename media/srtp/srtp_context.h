// The SRTP context with the operations that the receive-side check of a
// call port uses (key derivation, the RTP counter block, the roll-over
// search and decryption).
//
// Stand-in for the SRTP packet layer: its sending side, the tags of sent packets and SRTCP.
//
// One context per direction of a call port (`srtp_rx`, `srtp_tx`).  Two
// roll-over counters: `media` serves the port's own stream, `relay` the
// relayed packets the port keeps apart from it.  The context has no lock;
// its port serialises all use under srv_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "crypto/digest.h"
#include "media/srtp/aes_cm.h"

enum class srtp_stream : uint8_t { media, relay };

// HMAC-SHA1 under one key, with the padded key blocks hashed once.
struct srtp_mac {
    sha1_context inner;
    sha1_context outer;
};

struct srtp_context {
    str ssrc;                // 4 bytes of the sending stream; four zero bytes when receiving
    int32_t tag_length = 0;  // RTP tag bytes: 10, 4 or 0
    int32_t mki_length = 0;  // MKI bytes in the peer's packets
    uint32_t mki_value = 0;
    uint32_t rollover[2] = {};  // by srtp_stream
    aes_cm_context rtp;         // SRTP session cipher
    aes_cm_context rtcp;        // SRTCP session cipher
    srtp_mac rtp_mac;           // under the SRTP session authentication key
    bool active = false;        // keys derived

    // Empties the SSRC, zeroes the tag and MKI lengths, the MKI value and
    // the media roll-over counter, and forgets the keys; the relay counter
    // keeps its value.
    void clear();
};

// Stores the SSRC, sets both roll-over counters to 0 and derives the SRTP
// and SRTCP session keys from the 16-byte master key and 14-byte salt.
void derive_srtp_keys(srtp_context& ctx, const str& master_key, const str& master_salt, const str& ssrc);
// Counter block for a packet: block counter 0, bytes 8 to 11 the salt XOR
// the stream's roll-over counter, bytes 12 and 13 the salt XOR the
// sequence number.
void srtp_set_rtp_index(srtp_context& ctx, uint16_t sequence, srtp_stream stream);
// Bytes 4 to 7 of the counter block: the salt XOR the SSRC (4 bytes).
void srtp_set_rtp_ssrc(srtp_context& ctx, const uint8_t* ssrc);
// Decrypts n payload bytes in place for the packet's SSRC; the index was
// set before.
void srtp_decrypt_rtp(srtp_context& ctx, uint8_t* payload, int n, const uint8_t* ssrc);
// Tries one roll-over counter: the stream's counter plus `step` (32-bit
// wrap), or 0 when step is 255.  True when HMAC-SHA1 over the portion and
// that counter (4 bytes, big-endian), cut to the tag's length, equals the
// tag (compared in constant time); the candidate then becomes the stream's
// counter.  False leaves the counter as it was.
bool srtp_check_rollover(srtp_context& ctx, const uint8_t* tag, int tag_length, const uint8_t* portion,
                         int portion_length, int step, srtp_stream stream);
