// SRTP keys of a call port and the receive-side check of SRTP packets
// (call_port.h).
//
// Keys are never logged: the lines name the suite, the SSRC and the first
// four bytes of the key material's SHA-256 hash, enough to tell two keys
// apart and nothing to recover one.
#include "core/encoding.h"
#include "crypto/digest.h"
#include "media/call_port/call_port.h"
#include "media/srtp/srtp_packets.h"

namespace {

// Splits keying material into a send and a receive key, derives the SRTP contexts from them, and
// checks arriving SRTP and SRTCP packets against the receive context. Each direction's master key
// is kept as one 30-byte string, 16 bytes of key followed by 14 of salt. Derivation is skipped
// while a key matches the one remembered from the last run, so clearing has to forget the
// remembered values as well. A refused packet raises a counter on the port and is logged only at
// chosen counts.
constexpr int srtp_master_key_bytes = 16;
constexpr int srtp_master_salt_bytes = 14;
constexpr int dtls_material_bytes = 2 * (srtp_master_key_bytes + srtp_master_salt_bytes);

// The tag length in bytes is the suite's bit count over eight: 80 bits give 10, 32 bits give 4. An
// unknown or empty suite name gives 0.
int32_t tag_length_of(const str& suite) {
    if (suite == "AES_CM_128_HMAC_SHA1_80") return 10;
    if (suite == "AES_CM_128_HMAC_SHA1_32") return 4;
    return 0;
}

str key_fingerprint(const str& key) { return hex_encode(sha256_raw(key).left(4), false); }

// Drops are logged at the 10th, 100th and 1000th only, so a flood of bad
// packets cannot flood the log.
bool is_srtp_report_count(int32_t n) { return n == 10 || n == 100 || n == 1000; }
// SRTCP comes once in 5 s: its first refusal is logged at once, then the
// 10th, 100th and so on.
bool is_srtcp_report_count(int32_t n) {
    while (n >= 10 && n % 10 == 0) n /= 10;
    // With the trailing tens divided out, only powers of ten end at 1: 1000 goes 100, 10, 1 and is
    // reported, 200 ends at 2 and is not, and 0 is not.
    return n == 1;
}

}  // namespace

// The material holds both keys and then both salts: client key at byte 0, server key at 16, client
// salt at 32, server salt at 46, ending at 60. Bytes past 60 are ignored; shorter material leaves
// the port's present keys untouched.
void call_port::set_srtp_keys(const str& material, const str& profile, const str& mki, const str& role) {
    if (material.length() < dtls_material_bytes) {
        if (log_wanted(log_category::media, 2))
            log_line(log_category::media, 2,
                     str("Port %d: DTLS SRTP key material of %d bytes ignored", format_arg_int(index),
                         format_arg_int(material.length())));
        return;
    }
    str client_key = material.substr(0, srtp_master_key_bytes);
    str server_key = material.substr(srtp_master_key_bytes, srtp_master_key_bytes);
    str client_salt = material.substr(2 * srtp_master_key_bytes, srtp_master_salt_bytes);
    str server_salt = material.substr(2 * srtp_master_key_bytes + srtp_master_salt_bytes, srtp_master_salt_bytes);
    // Each end sends with its own half and receives with the other's. Any role text other than
    // "client" is taken as the server side.
    if (role == "client") {
        srtp_tx_key = client_key + client_salt;
        srtp_rx_key = server_key + server_salt;
    } else {
        srtp_tx_key = server_key + server_salt;
        srtp_rx_key = client_key + client_salt;
    }
    init_srtp_tx();
    init_srtp_rx();
    uint32_t protection_profile = 0;
    // Reads up to four bytes, most significant first: bytes 00 01 give 1 and select the 80-bit
    // tag, 00 02 give 2 and select the 32-bit one. Every value but 1, an empty profile included,
    // ends in the 32-bit suite.
    for (int i = 0; i < profile.length() && i < 4; ++i)
        protection_profile = protection_profile << 8 | static_cast<uint8_t>(profile.at(i));
    crypto_suite = protection_profile == 1 ? str("AES_CM_128_HMAC_SHA1_80") : str("AES_CM_128_HMAC_SHA1_32");
    // Set here rather than in the init functions, so that a changed suite takes effect even when
    // they return early on unchanged keys.
    srtp_tx.tag_length = srtp_rx.tag_length = tag_length_of(crypto_suite);
    if (!mki.empty()) {
        // The text has the form value:length; "7:2" means MKI value 7 carried in 2 bytes.
        srtp_rx.mki_value = mki.field(0, ':').to_unsigned();
        int32_t length = mki.field(1, ':').to_int();
        // An MKI is at most 4 bytes here (its value is a 32-bit number).
        srtp_rx.mki_length = length < 0 ? 0 : length > 4 ? 4 : length;
    }
}

void call_port::init_srtp_rx() {
    // Returning on an unchanged key leaves the receive context, with its rollover counts, as it
    // stands in the middle of a stream.
    if (srtp_rx_key == srtp_rx_key_prev) return;
    srtp_rx_key_prev = srtp_rx_key;
    str zero_ssrc(static_cast<unsigned char>(0), 4);
    if (log_wanted(log_category::media, 7))
        log_line(log_category::media, 7,
                 str("Port %d: SRTP rx keys: %s key %s SSRC %s", format_arg_int(index), format_arg_str(crypto_suite),
                     format_arg_str(key_fingerprint(srtp_rx_key)), format_arg_str(hex_encode(zero_ssrc, false))));
    derive_srtp_keys(srtp_rx, srtp_rx_key.left(srtp_master_key_bytes),
                     srtp_rx_key.substr(srtp_master_key_bytes, srtp_master_salt_bytes), zero_ssrc);
}

void call_port::init_srtp_tx() {
    // The send context depends on the port's SSRC as well, so a new SSRC under the same key
    // derives again.
    if (srtp_tx_key == srtp_tx_key_prev && ssrc == ssrc_prev) return;
    srtp_tx_key_prev = srtp_tx_key;
    ssrc_prev = ssrc;
    if (log_wanted(log_category::media, 7))
        log_line(log_category::media, 7,
                 str("Port %d: SRTP tx keys: %s key %s SSRC %s", format_arg_int(index), format_arg_str(crypto_suite),
                     format_arg_str(key_fingerprint(srtp_tx_key)), format_arg_str(hex_encode(ssrc, false))));
    derive_srtp_keys(srtp_tx, srtp_tx_key.left(srtp_master_key_bytes),
                     srtp_tx_key.substr(srtp_master_key_bytes, srtp_master_salt_bytes), ssrc);
}

void call_port::clear_srtp() {
    if (log_wanted(log_category::media, 1))
        log_line(log_category::media, 1, str("%d: Clear SRTP", format_arg_int(index)));
    srtp_tx_key.clear();
    srtp_rx_key.clear();
    srtp_rx.clear();
    srtp_tx.clear();
    crypto_suite.clear();
    // If the remembered keys stayed, setting the same key again would look unchanged and the
    // contexts emptied above would never be derived.
    srtp_rx_key_prev.clear();
    srtp_tx_key_prev.clear();
    ssrc_prev.clear();
}

bool call_port::srtp_check_received(const str& datagram, int header_length, str& payload, bool relay) {
    // Unprotecting works on a copy: the caller's datagram stays as received, and payload and
    // rx_ext_seq are written only once the packet is accepted.
    str packet = datagram;
    srtp_stream stream = relay ? srtp_stream::relay : srtp_stream::media;
    switch (srtp_unprotect_packet(srtp_rx, packet, header_length, stream)) {
        case srtp_verdict::accepted:
            break;
        case srtp_verdict::malformed:
        case srtp_verdict::wrong_tag:
            ++srtp_auth_failures;
            if (is_srtp_report_count(srtp_auth_failures) && log_wanted(log_category::media, 4))
                log_line(log_category::media, 4,
                         str("Port %d: Dropped %d SRTP packets with wrong MAC", format_arg_int(index),
                             format_arg_int(srtp_auth_failures)));
            return false;
        case srtp_verdict::replayed:
            note_srtp_replay();
            return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(packet.c_str());
    uint16_t sequence = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
    // The rollover count forms the upper bits above the 16-bit sequence number from header bytes 2
    // and 3: rollover 1 with sequence 5 gives 65541.
    rx_ext_seq = static_cast<int32_t>(srtp_rx.rollover[static_cast<int>(srtp_stream::media)] << 16 | sequence);
    payload = packet.mid(header_length);
    return true;
}

bool call_port::srtcp_check_received(str& packet, const ip_adr& source) {
    switch (srtcp_unprotect_packet(srtp_rx, packet)) {
        case srtp_verdict::accepted:
            return true;
        case srtp_verdict::malformed:
        case srtp_verdict::wrong_tag:
            // Malformed packets and wrong tags share this count, which is separate from the SRTP
            // one because the two are reported at different steps.
            ++srtcp_auth_failures;
            if (is_srtcp_report_count(srtcp_auth_failures) && log_wanted(log_category::media, 7))
                log_line(log_category::media, 7,
                         str("Port %d: Discard SRTCP packet from %s with wrong MAC", format_arg_int(index),
                             format_arg_str(source.to_string())));
            return false;
        case srtp_verdict::replayed:
            note_srtp_replay();
            return false;
    }
    return false;
}

void call_port::note_srtp_replay() {
    // One count serves both SRTP and SRTCP replays, so the number logged can include control
    // packets.
    ++srtp_replays;
    if (is_srtp_report_count(srtp_replays) && log_wanted(log_category::media, 4))
        log_line(log_category::media, 4,
                 str("Port %d: Dropped %d replayed SRTP packets", format_arg_int(index), format_arg_int(srtp_replays)));
}
