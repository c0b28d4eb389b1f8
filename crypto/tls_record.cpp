// The record layer of a TLS session: the protection of outgoing records and
// the checks of received ones (RFC 5246 section 6.2; DTLS framing is in
// dtls_record.cpp).
//
// Received CBC records are checked without letting the time depend on the
// padding (RFC 5246 section 6.2.3.2, the "Lucky Thirteen" attack): the
// padding test reads the last 256 bytes whatever the padding length, the MAC
// is computed over the data the padding leaves, and as many further
// compression blocks are hashed as a shorter padding would have cost; the
// received MAC is taken from its secret position by a scan of the same
// window; bad padding and a bad MAC end alike with bad_record_mac.
#include <cstring>

#include "core/encoding.h"
#include "core/format.h"
#include "core/random.h"
#include "crypto/constant_time.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "crypto/tls.h"
#include "crypto/tls_suites.h"

namespace {

int mac_length(int32_t mac) {
    switch (static_cast<tls_mac>(mac)) {
        case tls_mac::none:
            return 0;
        case tls_mac::md5:
            return 16;
        case tls_mac::sha1:
            return 20;
        case tls_mac::sha256:
            return 32;
    }
    return 0;
}

// Compression blocks of the inner hash of an HMAC over a record of `length`
// data bytes: the key block, the 13-byte header, the data and the 9 bytes of
// the hash's final padding at least.
int inner_blocks(int length) { return (64 + 13 + length + 9 + 63) / 64; }

// `blocks` compression blocks of the MAC's hash, thrown away.
void hash_blocks(int32_t mac, int blocks) {
    static const uint8_t zeros[64] = {};
    switch (static_cast<tls_mac>(mac)) {
        case tls_mac::none:
            return;
        case tls_mac::md5: {
            md5_context c;
            for (int i = 0; i < blocks; ++i) c.update(zeros, 64);
            return;
        }
        case tls_mac::sha1: {
            sha1_context c;
            for (int i = 0; i < blocks; ++i) c.update(zeros, 64);
            return;
        }
        case tls_mac::sha256: {
            sha256_context c;
            for (int i = 0; i < blocks; ++i) c.update(zeros, 64);
            return;
        }
    }
}

str byte_str(int value) { return str(static_cast<char>(value & 0xFF), 1); }

}  // namespace

str seq_increment(const str& counter) {
    str out = counter;
    for (int i = out.length() - 1; i >= 0; --i) {
        int v = (out.at(i) + 1) & 0xFF;
        out.set_at(i, static_cast<uint8_t>(v));
        if (v != 0) break;
    }
    return out;
}

bool tls::is_tls11() const { return version.length() == 2 && version.at(0) == 3 && version.at(1) == 2; }

bool tls::is_tls12() const {
    if (version.length() != 2) return false;
    if (dtls) return version.at(0) == 0xFE && version.at(1) == 0xFD;
    return version.at(0) == 3 && version.at(1) == 3;
}

str tls::record_mac(int direction, int type, const str& header_version, const str& sequence, const str& plaintext) {
    bool server_secret = (is_client && direction == 0) || (!is_client && direction == 1);
    const str& secret = server_secret ? server_mac_secret : client_mac_secret;
    str data = sequence + byte_str(type) + header_version +
               uint_to_bytes(static_cast<uint32_t>(plaintext.length()), 2) + plaintext;
    switch (static_cast<tls_mac>(mac)) {
        case tls_mac::md5:
            return hmac_md5(secret, data);
        case tls_mac::sha256:
            return hmac_sha256(secret, data);
        case tls_mac::none:
        case tls_mac::sha1:
            return hmac_sha1(secret, data);
    }
    return str();
}

namespace {

// The sequence number of a received record: TLS counts them, DTLS takes it
// from the record header (dtls_record.cpp sets read_sequence).
str next_read_sequence(tls& s) {
    str sequence = s.read_sequence;
    if (!s.dtls) s.read_sequence = seq_increment(s.read_sequence);
    return sequence;
}

enum class open_result { ok, bad_mac, bad_padding, bad_size };

// CBC: `data` is the decrypted record without its explicit IV; at least
// mac + 1 bytes.  Constant time in the padding (see the file's comment).
open_result open_cbc(tls& s, int type, const str& header_version, const str& sequence, const str& data,
                     str& plaintext) {
    const int m = mac_length(s.mac);
    const uint32_t n = static_cast<uint32_t>(data.length());
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data.c_str());
    uint32_t pad = p[n - 1];
    uint32_t good = ct_ge(n, pad + 1 + static_cast<uint32_t>(m));
    uint32_t to_check = n < 256 ? n : 256;
    for (uint32_t i = 0; i < to_check; ++i) {
        uint32_t in_padding = ct_ge(pad, i);
        good &= ~(in_padding & (pad ^ p[n - 1 - i]));
    }
    good = ct_eq(good & 0xFF, 0xFF);
    pad &= good;

    uint32_t length = n - static_cast<uint32_t>(m) - 1 - pad;
    plaintext = data.left(static_cast<int>(length));
    str computed = s.record_mac(0, type, header_version, sequence, plaintext);
    hash_blocks(s.mac, inner_blocks(static_cast<int>(n) - m - 1) - inner_blocks(static_cast<int>(length)));

    // The received MAC from its secret position, by a scan of every place
    // where it could start.
    uint8_t rotated[32] = {};
    uint32_t mac_start = length;
    uint32_t mac_end = length + static_cast<uint32_t>(m);
    uint32_t scan_start = n > static_cast<uint32_t>(m) + 256 ? n - static_cast<uint32_t>(m) - 256 : 0;
    uint32_t in_mac = 0, rotate_offset = 0, j = 0;
    for (uint32_t i = scan_start; i < n; ++i) {
        uint32_t started = ct_eq(i, mac_start);
        in_mac |= started;
        in_mac &= ct_lt(i, mac_end);
        rotate_offset |= j & started;
        rotated[j] |= static_cast<uint8_t>(p[i] & in_mac);
        ++j;
        j &= ct_lt(j, static_cast<uint32_t>(m));
    }
    uint8_t received_mac[32];
    for (uint32_t k = 0; k < static_cast<uint32_t>(m); ++k) {
        uint32_t index = rotate_offset + k;
        index -= static_cast<uint32_t>(m) & ct_ge(index, static_cast<uint32_t>(m));
        uint8_t v = 0;
        for (uint32_t q = 0; q < static_cast<uint32_t>(m); ++q) v |= static_cast<uint8_t>(rotated[q] & ct_eq(q, index));
        received_mac[k] = v;
    }
    bool mac_ok = secret_equals(computed, str(received_mac, m));
    if (!good) return open_result::bad_padding;
    return mac_ok ? open_result::ok : open_result::bad_mac;
}

// Removes the protection of a received fragment.
open_result open_record(tls& s, int type, const str& header_version, const str& fragment, str& plaintext) {
    const int m = mac_length(s.mac);
    switch (static_cast<tls_bulk>(s.cipher)) {
        case tls_bulk::none:
            plaintext = fragment;
            return open_result::ok;
        case tls_bulk::rc4_128: {
            str data = rc4_crypt(s.rc4_read, fragment);
            str sequence = next_read_sequence(s);
            if (data.length() < m) return open_result::bad_size;
            plaintext = data.left(data.length() - m);
            str computed = s.record_mac(0, type, header_version, sequence, plaintext);
            return secret_equals(computed, data.right(m)) ? open_result::ok : open_result::bad_mac;
        }
        case tls_bulk::aes_128:
        case tls_bulk::aes_256:
            break;
    }
    if (s.gcm) {
        str sequence = next_read_sequence(s);
        if (fragment.length() < 8 + 16) return open_result::bad_mac;
        str nonce = fragment.left(8);
        str data = fragment.mid(8);
        str aad = sequence + byte_str(type) + s.version + uint_to_bytes(static_cast<uint32_t>(data.length() - 16), 2);
        bool authentic = false;
        plaintext = s.aes_read.decrypt(data, aad, nonce, &authentic);
        return authentic ? open_result::ok : open_result::bad_mac;
    }
    bool explicit_iv = s.dtls || s.is_tls11() || s.is_tls12();
    str sequence = next_read_sequence(s);
    if (fragment.length() % 16 != 0) return open_result::bad_size;
    str data = s.aes_read.decrypt(fragment, str(), str());
    if (explicit_iv) data = data.mid(16);
    if (data.length() < m + 1) return open_result::bad_size;
    return open_cbc(s, type, header_version, sequence, data, plaintext);
}

}  // namespace

bool tls::receive_records(int type, const str& header_version, const str& fragment) {
    str plaintext;
    if (!read_encrypted) {
        plaintext = fragment;
    } else {
        open_result result = open_record(*this, type, header_version, fragment, plaintext);
        const char* problem = nullptr;
        switch (result) {
            case open_result::ok:
                break;
            case open_result::bad_mac:
                problem = "Bad Record Mac";
                break;
            case open_result::bad_padding:
                problem = "Bad Record Mac Padding";
                break;
            case open_result::bad_size:
                problem = "Bad Record Mac Size";
                break;
        }
        if (problem) {
            if (log_wanted(3)) log(3, str(problem));
            // RFC 6347 section 4.1.2.7: a datagram that fails is dropped, so
            // that a forged one cannot end the session.
            if (!dtls) send_alert(static_cast<int>(tls_alert_code::bad_record_mac), tls_fatal);
            return false;
        }
    }
    if (plaintext.length() > tls_max_plaintext) {
        if (log_wanted(3)) log(3, str("Record of %d bytes after decryption", format_arg_int(plaintext.length())));
        send_alert(static_cast<int>(tls_alert_code::record_overflow), tls_fatal);
        return false;
    }
    switch (type) {
        case tls_change_cipher_spec:
            receive_change_cipher_spec(plaintext);
            break;
        case tls_alert:
            receive_alert(plaintext);
            break;
        case tls_handshake:
            if (dtls)
                dtls_handshake_input(plaintext);
            else
                handshake_input(plaintext);
            break;
        case tls_application_data:
            if (!handshake_complete) {
                if (log_wanted(3)) log(3, str("Application data before the handshake completed"));
                send_alert(static_cast<int>(tls_alert_code::unexpected_message), tls_fatal);
                break;
            }
            received += plaintext;
            break;
        default:
            if (log_wanted(5)) log(5, str("Received unknown type %d on record layer", format_arg_int(type)));
            break;
    }
    return true;
}

namespace {

// Protects one piece of at most 16384 bytes with the current write state.
str protect(tls& s, int type, const str& piece) {
    if (!s.write_encrypted) return piece;
    str sequence = s.write_sequence;
    if (!s.dtls) s.write_sequence = seq_increment(s.write_sequence);
    if (s.gcm) {
        str aad = sequence + byte_str(type) + s.version + uint_to_bytes(static_cast<uint32_t>(piece.length()), 2);
        return sequence + s.aes_write.encrypt(piece, aad, sequence);
    }
    str body = piece;
    if (s.mac != 0) body += s.record_mac(1, type, s.version, sequence, piece);
    if (s.cbc) {
        int n = (16 - (body.length() + 1) % 16) % 16;
        body += str(static_cast<unsigned char>(n), n + 1);
    }
    switch (static_cast<tls_bulk>(s.cipher)) {
        case tls_bulk::none:
            return body;
        case tls_bulk::rc4_128:
            return rc4_crypt(s.rc4_write, body);
        case tls_bulk::aes_128:
        case tls_bulk::aes_256:
            break;
    }
    // TLS 1.1 and later and DTLS: a random first block, which the receiver
    // drops, serves as explicit IV.
    if (s.dtls || s.is_tls11() || s.is_tls12()) body = random_bytes(16) + body;
    return s.aes_write.encrypt(body, str(), str());
}

}  // namespace

str tls::encrypt_record(int type, const str& data) {
    int position = 0;
    while (position < data.length()) {
        str piece = data.substr(position, tls_max_plaintext);
        position += piece.length();
        if (dtls) return dtls_record(type, protect(*this, type, piece));
        str fragment = protect(*this, type, piece);
        output += byte_str(type) + version + uint_to_bytes(static_cast<uint32_t>(fragment.length()), 2) + fragment;
    }
    return str();
}

void tls::send_change_cipher_spec() {
    str body = byte_str(1);
    log_value("Send Change Cipher Spec", body);
    if (dtls) {
        dtls_queue_change_cipher_spec();
        return;
    }
    encrypt_record(tls_change_cipher_spec, body);
    perform_change_cipher_spec();
    install_write_keys();
}
