// The server's half of the TLS handshake (RFC 5246 section 7.4): the answer
// to a Client Hello (version, suite, certificate by server name, session
// resumption, secure renegotiation of RFC 5746), the server's flight, and
// the client's Certificate, Client Key Exchange and Certificate Verify.
//
// Safe forms:
//  - The RSA pre-master secret is taken as RFC 5246 section 7.4.7.1 asks: a
//    block whose padding, length or version is wrong gives 48 random bytes
//    in its place, chosen without a branch, so the handshake fails at the
//    Finished and the peer learns nothing from the time or the answer.
//  - A client certificate counts (`client_cert_domain`) only when its chain
//    verified and its Certificate Verify proved the key.  A TLS server asks
//    for none, so a Certificate (and its Certificate Verify) that a TLS
//    client sends unasked is ignored.
//  - A suite is chosen only when the own certificate holds the key it needs.
//  - A Client Hello after the handshake is refused (tls.h).
//  - Malformed hellos and key exchanges end with decode_error.
#include <map>
#include <vector>

#include "core/clock.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/log.h"
#include "core/random.h"
#include "core/setting_list.h"
#include "core/split_join.h"
#include "crypto/certificate_store.h"
#include "crypto/constant_time.h"
#include "crypto/digest.h"
#include "crypto/tls.h"
#include "crypto/tls_bytes.h"
#include "crypto/tls_services.h"
#include "crypto/tls_suites.h"

namespace {

struct client_hello_fields {
    int version = 0;
    str version_bytes;
    str random;
    str session_id;
    str suites;
    bool has_renegotiation_info = false;
    str renegotiation_info;
    std::vector<str> server_names;  // host names in order, up to the first entry of another kind
    std::vector<int32_t> groups;
    bool has_srtp = false;
    str srtp_profiles;
    str srtp_mki;
};

bool read_server_names(const str& data, std::vector<str>& names) {
    tls_body outer(data);
    str list = outer.vector16();
    if (outer.bad() || !outer.at_end()) return false;
    tls_body entries(list);
    while (!entries.at_end()) {
        int kind = entries.u8();
        str name = entries.vector16();
        if (entries.bad()) return false;
        if (kind != 0) break;
        names.push_back(name);
    }
    return true;
}

bool read_extensions(const str& block, bool dtls, client_hello_fields& out) {
    tls_body walk(block);
    while (!walk.at_end()) {
        int type = walk.u16();
        str data = walk.vector16();
        if (walk.bad()) return false;
        switch (type) {
            case tls_extension_server_name:
                if (!read_server_names(data, out.server_names)) return false;
                break;
            case tls_extension_supported_groups: {
                tls_body r(data);
                str list = r.vector16();
                if (r.bad() || !r.at_end() || list.length() % 2 != 0) return false;
                for (int i = 0; i + 1 < list.length(); i += 2) out.groups.push_back(list.at(i) << 8 | list.at(i + 1));
                break;
            }
            case tls_extension_use_srtp:
                if (dtls) {
                    tls_body r(data);
                    out.srtp_profiles = r.vector16();
                    out.srtp_mki = r.vector8();
                    if (r.bad() || !r.at_end() || out.srtp_profiles.length() % 2 != 0) return false;
                    out.has_srtp = true;
                }
                break;
            case tls_extension_renegotiation_info:
                // A value whose length byte does not cover it is skipped.
                if (!data.empty() && data.at(0) + 1 == data.length()) {
                    out.has_renegotiation_info = true;
                    out.renegotiation_info = data.mid(1);
                }
                break;
            default:
                break;
        }
    }
    return true;
}

bool read_client_hello(const str& body, bool dtls, client_hello_fields& out) {
    tls_body r(body);
    out.version_bytes = r.bytes(2);
    out.version = static_cast<int>(bytes_to_uint(out.version_bytes));
    out.random = r.bytes(32);
    out.session_id = r.vector8();
    if (dtls) r.vector8();  // the cookie: this server sends no Hello Verify Request
    out.suites = r.vector16();
    r.vector8();  // compression methods
    str extensions;
    if (!r.bad() && !r.at_end()) extensions = r.vector16();
    if (r.bad() || !r.at_end() || out.session_id.length() > 32 || out.suites.empty() || out.suites.length() % 2 != 0)
        return false;
    return read_extensions(extensions, dtls, out);
}

bool hello_offers(const str& suites, const str& suite) {
    for (int i = 0; i + 1 < suites.length(); i += 2) {
        if (suites.substr(i, 2) == suite) return true;
    }
    return false;
}

bool has_scsv(const str& suites) { return hello_offers(suites, tls_suite_bytes(tls_renegotiation_scsv)); }

// The suites a server chooses, in its order of rows, with their conditions.
enum class suite_condition { dtls_ecdsa, tls_ecdhe_rsa, rc4, always };
struct server_suite {
    int32_t code;
    suite_condition condition;
};
constexpr server_suite server_suites[] = {
    {0xC009, suite_condition::dtls_ecdsa},    {0xC00A, suite_condition::dtls_ecdsa},
    {0xC02F, suite_condition::tls_ecdhe_rsa}, {0xC013, suite_condition::tls_ecdhe_rsa},
    {0xC027, suite_condition::tls_ecdhe_rsa}, {0xC014, suite_condition::tls_ecdhe_rsa},
    {0x0004, suite_condition::rc4},           {0x0005, suite_condition::rc4},
    {0x002F, suite_condition::always},        {0x0035, suite_condition::always},
};

bool condition_holds(const tls& s, suite_condition condition) {
    switch (condition) {
        // DTLS always presents the built-in P-256 certificate, so its ECDSA
        // suites serve DTLS 1.0 as well (RFC 4492 signatures of that version).
        case suite_condition::dtls_ecdsa:
            return s.dtls && s.client_offers_group(tls_group_secp256r1);
        case suite_condition::tls_ecdhe_rsa:
            return !s.dtls && s.is_tls12() && s.client_offers_group(tls_group_secp256r1);
        // RFC 6347 section 4.1.2.2: no stream cipher over datagrams.
        case suite_condition::rc4:
            return s.rc4_allowed && !s.dtls;
        case suite_condition::always:
            return true;
    }
    return false;
}

// The own certificate holds the private key the suite signs or decrypts with.
bool key_for(const tls& s, int32_t code) {
    if (suite_is_ecdsa(code)) return s.own_certificate.is_ec() && !s.own_certificate.ec_private_key().empty();
    return !s.own_certificate.rsa_d().empty() && !s.own_certificate.rsa_n().empty();
}

// The RSA key of an own certificate, prepared once (CRT values, blinding)
// and kept for the handshakes that follow; at most `prepared_key_limit`
// keys, by a digest of modulus and private exponent.
constexpr size_t prepared_key_limit = 16;

rsa_key& prepared_rsa_key(const certificate& own) {
    static auto* keys = new std::map<str, rsa_key>();
    str id = sha256_raw(own.rsa_n() + own.rsa_d());
    auto found = keys->find(id);
    if (found == keys->end()) {
        if (keys->size() >= prepared_key_limit) keys->erase(keys->begin());
        found = keys->emplace(id, rsa_key()).first;
        found->second.set_private(own.rsa_d(), own.rsa_e(), own.rsa_n(), own.rsa_p(), own.rsa_q());
    }
    return found->second;
}

// The RSA pre-master secret of RFC 5246 section 7.4.7.1: the last 48 bytes
// of a well-formed block (00 02, at least eight non-zero bytes, 00, the
// client's offered version, 46 bytes), else 48 random bytes, chosen by mask.
str rsa_pre_master_secret(tls& s, const str& encrypted) {
    str fallback = random_bytes(48);
    int k = s.own_certificate.rsa_n().length();
    rsa_key& key = prepared_rsa_key(s.own_certificate);
    if (k < 11 + 48 || encrypted.length() != k || !(bigint::from_bytes(encrypted) < key.n)) return fallback;
    str block = key.private_op(encrypted);
    if (block.length() != k) return fallback;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(block.c_str());
    uint32_t good = ct_is_zero(b[0]) & ct_eq(b[1], 2);
    for (int i = 2; i < k - 49; ++i) good &= ~ct_is_zero(b[i]);
    good &= ct_is_zero(b[k - 49]);
    good &= ct_eq(b[k - 48], static_cast<uint32_t>(s.offered_version.at(0)));
    good &= ct_eq(b[k - 47], static_cast<uint32_t>(s.offered_version.at(1)));
    str out = fallback;
    char* o = out.c_str_writable();
    for (int i = 0; i < 48; ++i)
        o[i] = static_cast<char>((b[k - 48 + i] & good) | (static_cast<uint8_t>(o[i]) & ~good));
    return out;
}

}  // namespace

void tls::receive_client_hello(const str& body) {
    log_debug(str("Receive Client Hello"));
    client_hello_fields hello;
    if (!read_client_hello(body, dtls, hello)) {
        log(3, str("Malformed Client Hello"));
        send_alert(static_cast<int>(tls_alert_code::decode_error), tls_fatal);
        return;
    }
    int v = hello.version;
    bool too_old;
    if (dtls) {
        // DTLS numbers fall as versions rise; there is no DTLS 1.1 (FE FE).
        too_old = v > dtls_min_version;
        if (v < dtls_max_version) v = dtls_max_version;
        v = v <= 0xFEFD ? 0xFEFD : 0xFEFF;
    } else {
        // TLS 1.3 is not spoken: a higher offer gets TLS 1.2 at most.
        too_old = v < server_min_version;
        int highest = server_max_version < 0x0303 ? server_max_version : 0x0303;
        if (v > highest) v = highest;
    }
    if (too_old) {
        if (log_wanted(7))
            log(7, str("TLS version %d.%d is not supported", format_arg_int(hello.version >> 8 & 0xFF),
                       format_arg_int(hello.version & 0xFF)));
        send_alert(static_cast<int>(tls_alert_code::protocol_version), tls_fatal);
        return;
    }
    if (expect == tls_expect::complete) {
        refuse_renegotiation(hello.suites, hello.has_renegotiation_info, hello.renegotiation_info);
        return;
    }
    version = uint_to_bytes(static_cast<uint32_t>(v), 2);
    log_value("Client Hello TLS version", version);
    offered_version = hello.version_bytes;
    client_random = hello.random;

    bool accepted = true;
    if (!dtls && tls_setting(setting_ignore_wrong_domain) == "true") {
        bool sip_or_ldap = log_prefix.left(4) == "SIP " || log_prefix.left(5) == "LDAP ";
        accepted = sip_or_ldap && tls_setting(setting_ignore_wrong_domain_sip_ldap) == "true";
    }
    if (hello.has_renegotiation_info) {
        if (!hello.renegotiation_info.empty()) {
            log_message(log_category::tls, 6, "Secure renegotiation negotiation failed");
            send_alert(static_cast<int>(tls_alert_code::handshake_failure), tls_fatal);
            return;
        }
        log(9, str("Enabled secure renegotiation"));
        secure_renegotiation = true;
    }
    for (const str& name : hello.server_names) {
        if (!accepted && !name.empty() && (tls_find_domain(name) != 0 || name == tls_setting(setting_sys_adr))) {
            accepted = true;
            if (log_wanted(7)) log(7, str("TLS in domain %s", format_arg_str(name)));
        }
        if (certificate_store_has(str("domain"), name)) {
            domain = name;
            break;
        }
        if (log_wanted(7)) log(7, str("No specific certificate found for domain %s", format_arg_str(name)));
    }
    for (int32_t group : hello.groups) client_groups.push_back(group);
    if (hello.has_srtp) {
        srtp_profile = hello.srtp_profiles.left(2);
        srtp_mki = hello.srtp_mki;
    }

    resumed = false;
    if (!resumption || dtls) {
        log(9, str("Session not enabled for client hello"));
        session_id.clear();
    } else if (!hello.session_id.empty()) {
        tls_cached_session* entry = tls_cache_find(hello.session_id);
        // Resumed only with the suite and the version it was made with.
        if (entry && entry->version == version && hello_offers(hello.suites, entry->cipher_suite)) {
            cipher_suite = entry->cipher_suite;
            master_secret = entry->master_secret;
            client_cert_domain = entry->client_cert_domain;
            tls_cache_arm(hello.session_id, *entry);
            match_cipher_suite(hello.suites);  // for its handling of the signalling suite
            session_id = hello.session_id;
            if (log_wanted(7)) log(7, str("Resuming session %s", format_arg_str(tls_session_id_text(session_id))));
            resumed = true;
            initial_handshake = false;
            send_server_hello();
            send_change_cipher_spec();
            send_finished();
            return;
        }
        if (log_wanted(6)) log(6, str("Session %s not found", format_arg_str(tls_session_id_text(hello.session_id))));
        session_id.clear();
    } else {
        log(9, str("No session ID in client hello"));
    }

    own_certificate = certificate_store_get(str("domain"), domain, dtls);
    cipher_suite = match_cipher_suite(hello.suites);
    if (cipher_suite.empty()) {
        log(5, str("No common cipher suite in client hello"));
        send_alert(static_cast<int>(tls_alert_code::handshake_failure), tls_fatal);
        return;
    }
    if (!accepted) {
        log(8, str("Client hello did not match any known address, ignoring it"));
        input_closed = true;
        return;
    }
    int32_t code = tls_suite_code(cipher_suite);
    if (!domain.empty() && log_wanted(7)) log(7, str("Received client hello for domain %s", format_arg_str(domain)));
    initial_handshake = false;
    send_server_hello();
    send_certificate();
    if (suite_is_ecdhe(code)) send_server_key_exchange();
    if (dtls) send_certificate_request();
    send_server_hello_done();
    // The first flight of a DTLS server is new: it goes out now.
    if (dtls) flight_ready = true;
    expect = tls_expect::client_certificate;
}

// RFC 5746 section 3.7, then the refusal of RFC 5246 section 7.2.2.
void tls::refuse_renegotiation(const str& suites, bool has_info, const str& info) {
    bool valid_info = false;
    if (has_info) {
        if (secure_renegotiation && !peer_verify_data.empty() && info == peer_verify_data) {
            log(9, str("Secure renegotiation"));
            valid_info = true;
        } else {
            log_message(log_category::tls, 6, "Secure renegotiation failed");
            send_alert(static_cast<int>(tls_alert_code::handshake_failure), tls_fatal);
            return;
        }
    }
    if (secure_renegotiation && !valid_info) {
        log(5, str("Secure renegotiation missing"));
        send_alert(static_cast<int>(tls_alert_code::handshake_failure), tls_fatal);
        return;
    }
    if (has_scsv(suites)) {
        log(9, str("Reject EMPTY_RENEGOTIATION_INFO_SCSV"));
        log(5, str("No common cipher suite in client hello"));
        send_alert(static_cast<int>(tls_alert_code::handshake_failure), tls_fatal);
        return;
    }
    log(5, str("Renegotiation refused"));
    send_alert(static_cast<int>(tls_alert_code::no_renegotiation), tls_warning);
}

str tls::match_cipher_suite(const str& offered) {
    str chosen;
    for (int i = 0; i + 1 < offered.length(); i += 2) {
        int32_t code = offered.at(i) << 8 | offered.at(i + 1);
        if (code == tls_renegotiation_scsv) {
            if (initial_handshake) {
                log(9, str("Enabled secure renegotiation"));
                secure_renegotiation = true;
            } else {
                log(9, str("Reject EMPTY_RENEGOTIATION_INFO_SCSV"));
                return str();
            }
            continue;
        }
        if (!chosen.empty()) continue;
        for (const server_suite& row : server_suites) {
            if (row.code == code && condition_holds(*this, row.condition) && key_for(*this, code)) {
                chosen = offered.substr(i, 2);
                if (log_wanted(9))
                    log(9, str("Matched cipher suite %s", format_arg_cstr(tls_find_suite(code)->match_name)));
                break;
            }
        }
    }
    return chosen;
}

void tls::send_server_hello() {
    log_debug(str("Send Server Hello"));
    server_random = uint_to_bytes(static_cast<uint32_t>(now_ms() / 1000), 4) + random_bytes(28);
    str extensions;
    // use_srtp only in answer to the client's (RFC 5764 section 4.1.1).
    if (dtls && !srtp_profile.empty()) {
        str data = tls_u16(srtp_profile.length()) + srtp_profile + tls_u8(0);
        extensions += tls_u16(tls_extension_use_srtp) + tls_u16(data.length()) + data;
    }
    if (secure_renegotiation) {
        str value = peer_verify_data + own_verify_data;
        extensions +=
            tls_u16(tls_extension_renegotiation_info) + tls_u16(value.length() + 1) + tls_u8(value.length()) + value;
    }
    if (session_id.empty() && resumption && !dtls) session_id = random_bytes(32);
    str body = version + server_random;
    body += resumption && !dtls ? tls_u8(session_id.length()) + session_id : tls_u8(0);
    body += cipher_suite + tls_u8(0);
    if (!extensions.empty()) body += tls_u16(extensions.length()) + extensions;
    send_handshake(static_cast<int>(tls_message::server_hello), body);
}

void tls::send_certificate() {
    if (is_client && !dtls) {
        send_client_certificate();
        return;
    }
    log_debug(str("Send Certificate"));
    if (own_certificate.chain_empty()) own_certificate = certificate_store_get(str("domain"), domain, dtls);
    str list;
    std::vector<str> names;
    for (const str& der : own_certificate.chain()) {
        list += tls_u24(der.length()) + der;
        names.push_back(x509_first_name(der));
    }
    if (log_wanted(7)) log(7, str("Sending certificate chain %s", format_arg_str(join(names, ' '))));
    send_handshake(static_cast<int>(tls_message::certificate), tls_u24(list.length()) + list);
}

void tls::send_server_key_exchange() {
    log_debug(str("Send Server Key Exchange"));
    ec.generate();
    str point = ec.public_point();
    str params = tls_u8(3) + tls_u16(tls_group_secp256r1) + tls_u8(point.length()) + point;
    // TLS 1.2 signs SHA-256 and names the algorithm; before it, ECDSA signs
    // SHA-1 and RSA the MD5 and SHA-1 digests, with no algorithm field
    // (RFC 4492 section 5.4).
    str signed_data = client_random + server_random + params;
    str signature, algorithm;
    if (suite_is_ecdsa(tls_suite_code(cipher_suite))) {
        ec.set_private_key(own_certificate.ec_private_key());
        signature = ec.sign_der(is_tls12() ? sha256_raw(signed_data) : sha1_raw(signed_data));
        if (is_tls12()) algorithm = str("\x04\x03", 2);
    } else if (is_tls12()) {
        signature = prepared_rsa_key(own_certificate).sign(digest_info_sha256(sha256_raw(signed_data)));
        algorithm = str("\x04\x01", 2);
    } else {
        signature = prepared_rsa_key(own_certificate).sign(md5_raw(signed_data) + sha1_raw(signed_data));
    }
    send_handshake(static_cast<int>(tls_message::server_key_exchange),
                   params + algorithm + tls_u16(signature.length()) + signature);
}

void tls::send_certificate_request() {
    log_debug(str("Send Certificate Request"));
    str body("\x02\x01\x40", 3);
    if (is_tls12()) body += str("\x00\x06\x04\x01\x04\x03\x02\x03", 8);
    body += str("\x00\x00", 2);
    send_handshake(static_cast<int>(tls_message::certificate_request), body);
}

void tls::send_server_hello_done() {
    log_debug(str("Send Hello Done"));
    send_handshake(static_cast<int>(tls_message::server_hello_done), str());
}

void tls::receive_certificate(const str& body) {
    if (is_client) {
        receive_server_certificate(body);
        return;
    }
    log_debug(str("Receive Certificate"));
    std::vector<str> chain;
    if (!tls_certificate_list(body, chain)) {
        log(3, str("Malformed Certificate"));
        send_alert(static_cast<int>(tls_alert_code::decode_error), tls_fatal);
        return;
    }
    if (log_wanted(9))
        log(9, str("Received chain with %d certificates", format_arg_int(static_cast<int>(chain.size()))));
    expect = tls_expect::client_key_exchange;
    if (chain.empty()) return;
    peer_sent_certificate = true;
    if (!dtls) {
        log(7, str("Ignoring a client certificate that was not requested"));
        return;
    }
    // The leaf's key checks the Certificate Verify; the chain decides
    // whether the certificate names the client.
    peer_certificate = certificate(str("default"), chain.front());
    certificate verified(chain, str("client"), str());
    std::vector<str> names = verified.names();
    if (names.empty()) {
        log(4, str("Client certificate was present, but could not be verified and therefore was ignored"));
        return;
    }
    pending_cert_domain = names.front();
}

void tls::receive_client_key_exchange(const str& body) {
    log_debug(str("Receive Client Key Exchange"));
    expect = peer_sent_certificate ? tls_expect::certificate_verify : tls_expect::change_cipher_spec;
    int32_t code = tls_suite_code(cipher_suite);
    tls_body r(body);
    if (suite_is_rsa(code)) {
        str encrypted = r.vector16();
        if (r.bad() || !r.at_end()) {
            log(3, str("Malformed Client Key Exchange"));
            send_alert(static_cast<int>(tls_alert_code::decode_error), tls_fatal);
            return;
        }
        str pre_master = rsa_pre_master_secret(*this, encrypted);
        log_secret("Pre Master Secret", pre_master);
        compute_master_secret(pre_master);
    } else if (suite_is_ecdhe(code)) {
        str point = r.vector8();
        if (r.bad() || !r.at_end()) {
            log(3, str("Malformed Client Key Exchange"));
            send_alert(static_cast<int>(tls_alert_code::decode_error), tls_fatal);
            return;
        }
        str shared = ec.shared_secret(point);
        if (shared.empty()) {
            // No master secret: the client's Change Cipher Spec ends the session.
            log(1, str("Remote point from client is not on the curve"));
            return;
        }
        log_secret("Pre Master Secret", shared);
        compute_master_secret(shared);
    } else if (cipher_suite.empty()) {
        log(1, str("No Cipher"));
    } else {
        if (log_wanted(1)) log(1, str("Unknown Cipher %X", format_arg_str(cipher_suite)));
    }
}

void tls::receive_certificate_verify(const str& body) {
    log_debug(str("Receive Certificate Verify"));
    expect = tls_expect::change_cipher_spec;
    if (!dtls) return;  // the certificate was not asked for and is ignored
    tls_body r(body);
    int algorithm = is_tls12() ? r.u16() : 0;
    str signature = r.vector16();
    if (r.bad() || !r.at_end()) {
        log(3, str("Malformed Certificate Verify"));
        send_alert(static_cast<int>(tls_alert_code::decode_error), tls_fatal);
        return;
    }
    if (!tls_signature_valid(peer_certificate, is_tls12(), algorithm, transcript, signature)) {
        log(3, str("Certificate Verify failed"));
        send_alert(static_cast<int>(tls_alert_code::decrypt_error), tls_fatal);
        return;
    }
    if (!pending_cert_domain.empty()) {
        client_cert_domain = pending_cert_domain;
        if (log_wanted(9)) log(9, str("Client cert domain %s", format_arg_str(client_cert_domain)));
    }
}
