// The keys of a TLS session: the master secret with the key log, the key
// block and the installation of the keys of each direction, the Finished
// values and the DTLS-SRTP keying material (RFC 5246 sections 6.3, 7.4.9
// and 8.1; RFC 5705; RFC 5764 section 4.2).
//
// The key log serves traffic analysis with a packet dissector: the file
// named by the setting key_log_file receives one line per full handshake in
// the NSS key log format ("CLIENT_RANDOM <client random> <master secret>"),
// and the key-log datagram goes to the loopback destination that the command
// line gave.  Neither is written without its setting or option; the file is
// created readable by its owner only.
#include "core/file.h"
#include "core/format.h"
#include "crypto/digest.h"
#include "crypto/tls.h"
#include "crypto/tls_services.h"
#include "crypto/tls_suites.h"

namespace {

str prf(const tls& s, const str& secret, const char* label, const str& seed, int length) {
    return s.is_tls12() ? prf_tls12(secret, str(label), seed, length) : prf_tls10(secret, str(label), seed, length);
}

void write_key_log(const tls& s) {
    if (!s.key_log_file.empty()) {
        append_file_mode(str("CLIENT_RANDOM %X %X\n", format_arg_str(s.client_random), format_arg_str(s.master_secret)),
                         s.key_log_file, 0600);
    }
    if (tls_key_log_open()) {
        tls_send_key_log(str("{\"cipher\":\"%s\",\"sessionid\":\"%X\",\"mastersecret\":\"%X\"}",
                             format_arg_cstr(tls_suite_name(tls_suite_code(s.cipher_suite))),
                             format_arg_str(s.client_random), format_arg_str(s.master_secret)));
    }
}

// The keys of one direction: the client's or the server's.
struct direction_keys {
    str key;
    str iv;
};

direction_keys keys_of(const tls& s, bool client_side) {
    tls_key_lengths lengths = suite_key_lengths(tls_suite_code(s.cipher_suite));
    int key_at = 2 * lengths.mac + (client_side ? 0 : lengths.key);
    int iv_at = 2 * lengths.mac + 2 * lengths.key + (client_side ? 0 : lengths.iv);
    return {s.key_block.substr(key_at, lengths.key), s.key_block.substr(iv_at, lengths.iv)};
}

void set_cipher(const tls& s, aes_cipher& aes, rc4_state& rc4, const direction_keys& keys, bool decrypt) {
    switch (static_cast<tls_bulk>(s.cipher)) {
        case tls_bulk::none:
            return;
        case tls_bulk::rc4_128:
            rc4_init(rc4, keys.key);
            return;
        case tls_bulk::aes_128:
        case tls_bulk::aes_256:
            break;
    }
    aes.set_key_size(s.cipher == static_cast<int32_t>(tls_bulk::aes_256) ? 256 : 128, s.gcm ? aes_gcm : aes_cbc);
    if (decrypt)
        aes.init_decrypt(keys.key, keys.iv);
    else
        aes.init_encrypt(keys.key, keys.iv);
}

}  // namespace

void tls::compute_master_secret(const str& pre_master_secret) {
    master_secret = prf(*this, pre_master_secret, "master secret", client_random + server_random, 48);
    log_value("Client Random", client_random);
    log_value("Server Random", server_random);
    log_secret("Master Secret", master_secret);
    write_key_log(*this);
}

void tls::perform_change_cipher_spec() {
    if (keys_derived) return;
    int32_t code = tls_suite_code(cipher_suite);
    cipher = static_cast<int32_t>(suite_cipher(code));
    mac = static_cast<int32_t>(suite_mac(code));
    block_size = suite_block_size(code);
    cbc = suite_is_cbc(code);
    gcm = suite_is_gcm(code);
    log_value("Perform Change Cipher Spec", cipher_suite);
    tls_key_lengths lengths = suite_key_lengths(code);
    key_block = prf(*this, master_secret, "key expansion", server_random + client_random,
                    2 * (lengths.mac + lengths.key + lengths.iv));
    log_secret("Key Block", key_block);
    client_mac_secret = key_block.substr(0, lengths.mac);
    server_mac_secret = key_block.substr(lengths.mac, lengths.mac);
    if (lengths.mac > 0) {
        log_secret("Client Write MAC Secret", client_mac_secret);
        log_secret("Server Write MAC Secret", server_mac_secret);
    }
    keys_derived = true;
}

void tls::install_read_keys() {
    perform_change_cipher_spec();
    direction_keys keys = keys_of(*this, !is_client);
    log_secret(is_client ? "Server Write Key" : "Client Write Key", keys.key);
    set_cipher(*this, aes_read, rc4_read, keys, true);
    if (!dtls) read_sequence = str(static_cast<unsigned char>(0), 8);
    read_encrypted = true;
}

void tls::install_write_keys() {
    perform_change_cipher_spec();
    direction_keys keys = keys_of(*this, is_client);
    log_secret(is_client ? "Client Write Key" : "Server Write Key", keys.key);
    set_cipher(*this, aes_write, rc4_write, keys, false);
    // DTLS switches its write protection record by record as the flight goes
    // out (dtls_record.cpp).
    if (!dtls) {
        write_sequence = str(static_cast<unsigned char>(0), 8);
        write_encrypted = true;
    }
}

str tls::finished_verify_data(bool own) {
    str label(own != is_client ? "server finished" : "client finished");
    str out = is_tls12() ? prf_tls12(master_secret, label, sha256_raw(transcript), 12)
                         : prf_tls10(master_secret, label, md5_raw(transcript) + sha1_raw(transcript), 12);
    if (secure_renegotiation) (own ? own_verify_data : peer_verify_data) = out;
    return out;
}

void tls::export_srtp_keys() {
    srtp_keys = prf(*this, master_secret, "EXTRACTOR-dtls_srtp", client_random + server_random, 60);
    log_secret("SRTP Keys", srtp_keys);
}
