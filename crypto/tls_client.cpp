// The client's half of the TLS handshake (RFC 5246 section 7.4): the Client
// Hello, the checks of the server's Server Hello, certificate and key
// exchange, and the client's second flight.  The client always runs a full
// handshake and never renegotiates.
//
// Safe forms:
//  - A Server Hello is refused (illegal_parameter) when it names a suite
//    that was not offered, a version above the offered one or a compression
//    method; below the minimum version it gets protocol_version.
//  - The server's chain is verified against the "server" authorities of the
//    store and the host name is matched, unless `verify_peer` is off (DTLS):
//    the subjectAltName dNSNames when there are any, else the common names;
//    an IP-address server name must be an iPAddress entry.
//  - The Server Key Exchange signature is checked whole (RSA: the complete
//    PKCS#1 v1.5 block); an algorithm that does not fit the key, or none the
//    client offered, ends the handshake.  A point off the curve and a
//    missing server key end it too, before anything is derived.
//  - The client offers the renegotiation signalling suite of RFC 5746 and
//    refuses a Server Hello whose renegotiation_info is not empty.
#include <arpa/inet.h>

#include <vector>

#include "core/clock.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/random.h"
#include "core/split_join.h"
#include "crypto/certificate_store.h"
#include "crypto/der.h"
#include "crypto/digest.h"
#include "crypto/tls.h"
#include "crypto/tls_bytes.h"
#include "crypto/tls_suites.h"

namespace {

// A fatal level makes send_alert set `failed` and drop the session from the cache, so callers stop
// processing the message right after this call.
void client_alert(tls& s, tls_alert_code code) { s.send_alert(static_cast<int>(code), tls_fatal); }

void client_malformed(tls& s, const char* what) {
    if (s.log_wanted(3)) s.log(3, str("Malformed %s", format_arg_cstr(what)));
    client_alert(s, tls_alert_code::decode_error);
}

// Whether the client may use TLS 1.2 rules.
bool may_use_tls12(const tls& s) { return s.dtls ? s.dtls_max_version == 0xFEFD : s.client_max_version > 0x0302; }

// The list depends only on the session's flags and is built twice: for the Client Hello and again
// in suite_offered to check the server's choice. Those flags must not change in between, or a
// suite that was offered could be refused. A TLS 1.2 session without RC4 gets 0xC02F, 0xC013,
// 0xC027, 0xC014, 0x002F, 0x0035 and the signalling suite, in that order.
str offered_suites(const tls& s) {
    std::vector<int32_t> codes;
    // A DTLS server presents a P-256 certificate, also under DTLS 1.0.
    if (s.dtls) codes.insert(codes.end(), {0xC009, 0xC00A});
    if (may_use_tls12(s)) codes.insert(codes.end(), {0xC02F, 0xC013, 0xC027, 0xC014});
    codes.insert(codes.end(), {0x002F, 0x0035});
    // RC4 is a stream cipher whose state runs on from record to record, which DTLS cannot use
    // because records may be lost or reordered.
    if (s.rc4_allowed && !s.dtls) codes.insert(codes.end(), {0x0004, 0x0005});
    codes.push_back(tls_renegotiation_scsv);
    str out;
    for (int32_t code : codes) out += tls_suite_bytes(code);
    return out;
}

// The offered list also contains the renegotiation signalling value, which is no cipher suite, so
// being in the list is not enough: the code must also be found in the suite table.
bool suite_offered(const tls& s, const str& suite) {
    str list = offered_suites(s);
    // Steps of two keep the comparison on whole codes. In C0 13 C0 27 the pair 13 C0 is never
    // looked at.
    for (int i = 0; i + 1 < list.length(); i += 2) {
        if (list.substr(i, 2) == suite && tls_find_suite(tls_suite_code(suite))) return true;
    }
    return false;
}

}  // namespace

str ip_literal(const str& host) {
    str text = host;
    // inet_pton does not accept the brackets of the URL form, so "[::1]" is reduced to "::1"
    // first.
    if (text.length() > 2 && text.at(0) == '[' && text.at(text.length() - 1) == ']')
        text = text.substr(1, text.length() - 2);
    std::string c(text.view());
    unsigned char buffer[16];
    if (inet_pton(AF_INET, c.c_str(), buffer) == 1) return str(buffer, 4);
    if (inet_pton(AF_INET6, c.c_str(), buffer) == 1) return str(buffer, 16);
    return str();
}


bool tls_name_matches(const str& pattern, const str& host) {
    // An empty host matches nothing, so with `verify_peer` on and no server name set,
    // receive_server_certificate refuses every certificate.
    if (host.empty()) return false;
    if (pattern.equals_nocase(host)) return true;
    if (pattern.length() > 2 && pattern.at(0) == '*' && pattern.at(1) == '.') {
        if (pattern.mid(2).equals_nocase(host)) return true;
        str suffix = pattern.mid(1);
        // The suffix keeps its leading dot, which ties the match to a label boundary. For
        // "*.example.org" the suffix is ".example.org", 12 characters; the last 12 of
        // "badexample.org" are "dexample.org", so it fails. The host must also be longer than the
        // suffix, leaving at least one character for the star.
        if (host.length() > suffix.length() && host.right(suffix.length()).equals_nocase(suffix)) return true;
    }
    return false;
}

// Padding for the PKCS#1 v1.5 block in send_client_key_exchange. A zero byte there would end the
// padding early and shift the start of the secret for the server, so zeros are dropped, and 0xFF
// as well. The 8 spare bytes per round usually cover the dropped ones; if not, the loop draws
// again. For n of zero or less the result is empty.
str tls_nonzero_random(int n) {
    str out;
    while (out.length() < n) {
        str chunk = random_bytes(n - out.length() + 8);
        for (int i = 0; i < chunk.length() && out.length() < n; ++i) {
            int b = chunk.at(i);
            if (b != 0 && b != 0xFF) out.append(static_cast<char>(b));
        }
    }
    return out;
}

void tls::start_client() {
    is_client = true;
    send_client_hello();
}

void tls::send_client_hello() {
    log_debug(str("Send Client Hello"));
    // DTLS version numbers fall as the version rises: 0xFEFF is 1.0 and 0xFEFD is 1.2. A maximum
    // above 0xFEFD therefore means that only 1.0 may be offered.
    if (dtls)
        version = dtls_max_version > 0xFEFD ? str("\xFE\xFF", 2) : str("\xFE\xFD", 2);
    else
        version = client_max_version < 0x0303 ? str("\x03\x01", 2) : str("\x03\x03", 2);
    // `version` is overwritten by the server's choice, so the offer is kept apart.
    // receive_server_hello checks the choice against it, and the RSA pre-master secret must begin
    // with it.
    offered_version = version;
    // Four bytes of Unix time in seconds and 28 random ones make the 32 bytes the hello requires.
    client_random = uint_to_bytes(static_cast<uint32_t>(now_ms() / 1000), 4) + random_bytes(28);
    str extensions;
    // RFC 6066 section 3: no address literal as a server name.
    if (!server_name.empty() && ip_literal(server_name).empty()) {
        // Three lengths are nested here: the name's, the list's and the extension's. For
        // "example.org", 11 bytes, the entry has 14 bytes, the list 16 and the whole extension 20.
        str entry = tls_u8(0) + tls_u16(server_name.length()) + server_name;
        str list = tls_u16(entry.length()) + entry;
        extensions += tls_u16(tls_extension_server_name) + tls_u16(list.length()) + list;
    }
    // Signature algorithms as pairs of hash and key type. DTLS offers SHA-256 with RSA, then
    // SHA-256 and SHA-1 with ECDSA; TLS offers RSA with SHA-256, SHA-384 and SHA-1. The explicit
    // lengths are needed because the literals contain zero bytes.
    extensions += dtls ? str("\x00\x0D\x00\x08\x00\x06\x04\x01\x04\x03\x02\x03", 12)
                       : str("\x00\x0D\x00\x08\x00\x06\x04\x01\x05\x01\x02\x01", 12);
    // Uncompressed points only, which is why receive_server_key_exchange insists on 65 bytes.
    extensions += str("\x00\x0B\x00\x02\x01\x00", 6);
    // secp256r1 (0x17, 23) is the only group offered, and the only curve accepted in the Server
    // Key Exchange.
    extensions += str("\x00\x0A\x00\x04\x00\x02\x00\x17", 8);
    // Two SRTP profiles, 1 and 2, and an empty MKI: 2 bytes of list length, 4 of profiles and 1 of
    // MKI length make the 7 announced.
    if (dtls) extensions += str("\x00\x0E\x00\x07\x00\x04\x00\x01\x00\x02\x00", 11);
    str suites = offered_suites(*this);
    str body = version + client_random + tls_u8(session_id.length()) + session_id;
    // The DTLS hello has a cookie field even when there is no cookie yet; it is then a single zero
    // length byte.
    if (dtls) body += tls_u8(cookie.length()) + cookie;
    body += tls_u16(suites.length()) + suites + str("\x01\x00", 2) + tls_u16(extensions.length()) + extensions;
    expect = tls_expect::server_hello;
    send_handshake(static_cast<int>(tls_message::client_hello), body);
}

void tls::receive_server_hello(const str& body) {
    log_debug(str("Receive Server Hello"));
    // The reader remembers a failed read, so the fields are taken in one go and judged by a single
    // test afterwards. Nothing is stored in the session until version, suite and compression have
    // passed.
    tls_body r(body);
    str server_version = r.bytes(2);
    str random = r.bytes(32);
    str id = r.vector8();
    str suite = r.bytes(2);
    int compression = r.u8();
    str extensions;
    // The extension block is optional: a hello that ends after the compression byte is valid and
    // leaves `extensions` empty.
    if (!r.bad() && !r.at_end()) extensions = r.vector16();
    if (r.bad() || !r.at_end() || id.length() > 32) {
        client_malformed(*this, "Server Hello");
        return;
    }
    int v = static_cast<int>(bytes_to_uint(server_version));
    int offered_number = static_cast<int>(bytes_to_uint(offered_version));
    // The comparison is reversed for DTLS because its numbers count down: with a minimum of 0xFEFD
    // (1.2), a server answering 0xFEFF (1.0) is too old.
    bool too_old = dtls ? v > dtls_min_version : v < client_min_version;
    if (too_old) {
        log(3, str("Version not supported or enabled"));
        client_alert(*this, tls_alert_code::protocol_version);
        return;
    }
    bool above_offer = dtls ? v < offered_number || (v != 0xFEFD && v != 0xFEFF) : v > offered_number;
    if (above_offer || !suite_offered(*this, suite) || compression != 0) {
        log(3, str("Server Hello with a version, suite or compression that was not offered"));
        client_alert(*this, tls_alert_code::illegal_parameter);
        return;
    }
    version = server_version;
    server_random = random;
    session_id = id;
    cipher_suite = suite;
    // Extensions of other types are read and skipped. A truncated one sets the reader's bad flag,
    // and the return on it is what ends the loop in that case.
    tls_body walk(extensions);
    while (!walk.at_end()) {
        int type = walk.u16();
        str data = walk.vector16();
        if (walk.bad()) {
            client_malformed(*this, "Server Hello");
            return;
        }
        if (type == tls_extension_use_srtp && dtls) {
            tls_body srtp(data);
            str profiles = srtp.vector16();
            str mki = srtp.vector8();
            if (srtp.bad()) {
                client_malformed(*this, "Server Hello");
                return;
            }
            srtp_profile = profiles.left(2);
            srtp_mki = mki;
        } else if (type == tls_extension_renegotiation_info) {
            // RFC 5746 section 3.4: an initial handshake carries it empty.
            if (data.length() != 1 || data.at(0) != 0) {
                log(3, str("Secure renegotiation negotiation failed"));
                client_alert(*this, tls_alert_code::handshake_failure);
                return;
            }
            secure_renegotiation = true;
        }
    }
    // A certificate is expected whatever session id came back, as no handshake is ever shortened
    // here.
    expect = tls_expect::server_certificate;
}

void tls::receive_server_certificate(const str& body) {
    log_debug(str("Receive Certificate"));
    std::vector<str> chain;
    if (!tls_certificate_list(body, chain)) {
        client_malformed(*this, "Certificate");
        return;
    }
    if (log_wanted(9))
        log(9, str("Received chain with %d certificates", format_arg_int(static_cast<int>(chain.size()))));
    if (chain.empty()) {
        log(8, str("No certificates available"));
        client_alert(*this, tls_alert_code::unknown_ca);
        return;
    }
    certificate received_chain(chain, str(verify_peer ? "server" : "default"), str());
    // An empty `peer_name` means "no match" further down, so a name left from before has to go
    // first.
    peer_name.clear();
    if (verify_peer) {
        std::vector<str> seen;
        str address = ip_literal(server_name);
        std::vector<str> candidates;
        if (!address.empty()) {
            // 0x87 and 0x82 are the DER context tags [7] iPAddress and [2] dNSName of a
            // subjectAltName entry. The address branch has no fallback to common names.
            candidates = x509_alt_names(received_chain.extensions(), 0x87);
        } else {
            candidates = x509_alt_names(received_chain.extensions(), 0x82);
            if (candidates.empty()) candidates = x509_names(received_chain.subject_der(), str());
        }
        // An unverified chain has no parsed fields and so no names.
        if (received_chain.names().empty()) candidates.clear();
        // Stops at the first match. The names tried are collected for the refusal log, addresses
        // in hex because they are raw bytes.
        for (const str& name : candidates) {
            bool match = address.empty() ? tls_name_matches(name, server_name) : name == address;
            seen.push_back(address.empty() ? name : hex_encode(name, false));
            if (match) {
                peer_name = address.empty() ? name : server_name;
                if (log_wanted(8)) log(8, str("Certificate name %s matches", format_arg_str(peer_name)));
                break;
            }
        }
        if (peer_name.empty()) {
            if (log_wanted(5)) {
                if (seen.empty())
                    log(5, str("Certificate for %s could not be verified", format_arg_str(server_name)));
                else
                    log(5, str("Certificate for %s could not be verified with %s", format_arg_str(server_name),
                               format_arg_str(join(seen, ' '))));
            }
            certificate_refused = true;
            client_alert(*this, tls_alert_code::certificate_unknown);
            return;
        }
    } else {
        std::vector<str> names = received_chain.names();
        if (!names.empty()) peer_name = names.front();
    }
    // Bounds on the server's RSA key: an exponent of at most 4 bytes and a modulus of at most 512,
    // that is 4096 bits.
    bool rsa_usable = !received_chain.rsa_modulus().empty() && !received_chain.rsa_exponent().empty() &&
                      received_chain.rsa_exponent().length() <= 4 && received_chain.rsa_modulus().length() <= 512;
    // The stored point is the bare X and Y, 32 bytes each; the point in a Server Key Exchange has
    // a format byte in front and so 65.
    bool ec_usable = received_chain.is_ec() && received_chain.ec_point().length() == 64;
    int32_t code = tls_suite_code(cipher_suite);
    // The key must be the one the suite authenticates with.
    bool fits = suite_is_ecdsa(code) ? ec_usable : rsa_usable;
    if (!fits) {
        log(6, str("Cannot process certificate"));
        client_alert(*this, tls_alert_code::unsupported_certificate);
        return;
    }
    peer_certificate = received_chain;
    expect = suite_is_ecdhe(code) ? tls_expect::server_key_exchange : tls_expect::certificate_request;
}

void tls::receive_server_key_exchange(const str& body) {
    log_debug(str("Receive Server Key Exchange"));
    tls_body r(body);
    int curve_type = r.u8();
    int curve = r.u16();
    str point = r.vector8();
    // Must be taken exactly here: the signature covers the bytes from the curve type to the end of
    // the point, 1 + 2 + 1 + 65 = 69, and not the algorithm and signature that follow.
    str params = r.consumed();
    // Before TLS 1.2 the message has no algorithm field, and reading one would swallow the
    // signature's length.
    int algorithm = is_tls12() ? r.u16() : 0;
    str signature = r.vector16();
    if (r.bad() || !r.at_end()) {
        client_malformed(*this, "Server Key Exchange");
        return;
    }
    if (curve_type != 3 || curve != 23 || point.length() != 65) {
        log(3, str("Unsupported curve"));
        send_alert(255, tls_fatal);
        return;
    }
    if (peer_certificate.rsa_modulus().empty() && peer_certificate.ec_point().empty()) {
        log(3, str("No public key available"));
        client_alert(*this, tls_alert_code::unknown_ca);
        return;
    }
    // Both randoms are part of the signed data, so a signature recorded in another handshake does
    // not fit. The check comes before the server's point is used for anything.
    if (!tls_signature_valid(peer_certificate, is_tls12(), algorithm, client_random + server_random + params,
                             signature)) {
        log(3, str("Hash mismatch"));
        client_alert(*this, tls_alert_code::decrypt_error);
        return;
    }
    ec.generate();
    str shared = ec.shared_secret(point);
    if (shared.empty()) {
        log(1, str("Remote point from server is not on the curve"));
        client_alert(*this, tls_alert_code::illegal_parameter);
        return;
    }
    log_secret("Pre Master Secret", shared);
    // With ECDHE the master secret exists from here on; send_client_key_exchange relies on that
    // and then sends only the public point.
    compute_master_secret(shared);
    expect = tls_expect::certificate_request;
}

void tls::receive_certificate_request(const str& body) {
    log_debug(str("Receive Certificate Request"));
    tls_body r(body);
    r.vector8();                   // certificate types
    if (is_tls12()) r.vector16();  // signature algorithms
    r.vector16();                  // certificate authorities
    if (r.bad() || !r.at_end()) {
        client_malformed(*this, "Certificate Request");
        return;
    }
    // The fields above are read only to check the format; send_client_certificate parses the body
    // again. A valid body has at least its length bytes, so a non-empty `certificate_request` also
    // serves as the mark that the server asked for a certificate.
    certificate_request = body;
    expect = tls_expect::server_hello_done;
}

void tls::receive_server_hello_done(const str& body) {
    log_debug(str("Receive Server Hello Done"));
    if (!body.empty()) {
        client_malformed(*this, "Server Hello Done");
        return;
    }
    if (peer_certificate.ec_point().empty() &&
        (peer_certificate.rsa_exponent().empty() || peer_certificate.rsa_modulus().empty())) {
        log(3, str("No public key found"));
        client_alert(*this, tls_alert_code::unknown_ca);
        return;
    }
    // The client's answer is a new DTLS flight, so the records of the previous one are dropped
    // before any message is added.
    if (dtls) {
        flight.clear();
        flight_ready = true;
    }
    if (!certificate_request.empty()) send_certificate();
    send_client_key_exchange();
    // A failed key exchange shows only in `failed`, set by its fatal alert. Going on would send
    // Change Cipher Spec and Finished without keys.
    if (failed) return;
    // Tested a second time because send_client_certificate empties the request when it has no
    // certificate to offer, and there is then nothing to prove possession of.
    if (!certificate_request.empty()) send_certificate_verify();
    certificate_request.clear();
    // Finished has to follow Change Cipher Spec, as it is the first message protected with the new
    // keys.
    send_change_cipher_spec();
    send_finished();
}

void tls::send_client_certificate() {
    log_debug(str("Send Certificate"));
    tls_body r(certificate_request);
    str types = r.vector8();
    if (is_tls12()) r.vector16();  // signature algorithms
    str authorities = r.vector16();
    own_certificate = certificate_store_get(str("domain"), domain, false);
    bool chosen = false;
    // Type 1 is an RSA signing certificate. The private exponent is required too, since
    // Certificate Verify must be signed with it.
    if (types.contains_char(1) && !own_certificate.chain_empty() && !own_certificate.rsa_d().empty()) {
        // An empty authority list means the server names no preference, so the domain's
        // certificate goes out without an issuer check.
        if (authorities.empty() && !domain.empty()) {
            if (log_wanted(9)) log(9, str("Sending certificate for %s", format_arg_str(domain)));
            chosen = true;
        }
        tls_body list(authorities);
        // Ends at the first authority equal to the certificate's issuer, at the end of the list or
        // at a truncated entry.
        while (!chosen && !list.at_end() && !list.bad()) {
            str name = list.vector16();
            str inner = name;
            if (der_read(der_tag_sequence, inner).to_lower() == own_certificate.issuer().to_lower()) chosen = true;
        }
    }
    str chain;
    if (chosen) {
        for (const str& der : own_certificate.chain()) chain += tls_u24(der.length()) + der;
    } else {
        certificate_request.clear();
    }
    // Without a chosen certificate the message still goes out, with an empty list of three zero
    // bytes.
    send_handshake(static_cast<int>(tls_message::certificate), tls_u24(chain.length()) + chain);
}

void tls::send_client_key_exchange() {
    log_debug(str("Send Client Key Exchange"));
    int32_t code = tls_suite_code(cipher_suite);
    if (suite_is_rsa(code)) {
        str modulus = peer_certificate.rsa_modulus();
        str exponent = peer_certificate.rsa_exponent();
        log_value("rsa_n", modulus);
        log_value("rsa_e", exponent);
        // 48 bytes that start with the version offered, not the one agreed on, so that the server
        // can detect a forced downgrade.
        str pre_master = offered_version + random_bytes(46);
        log_secret("Pre Master Secret", pre_master);
        // The block fills the modulus exactly. With a 256-byte modulus: 2 bytes of header, 205 of
        // padding, 1 zero separator and 48 of secret.
        str block = str("\x00\x02", 2) + tls_nonzero_random(modulus.length() - 3 - 48) + tls_u8(0) + pre_master;
        rsa_key server_key;
        server_key.set_public(exponent, modulus);
        str encrypted = server_key.public_op(block);
        log_value("Encrypted Pre Master", encrypted);
        compute_master_secret(pre_master);
        send_handshake(static_cast<int>(tls_message::client_key_exchange), tls_u16(encrypted.length()) + encrypted);
        return;
    }
    if (suite_is_ecdhe(code) && !master_secret.empty()) {
        str point = ec.public_point();
        send_handshake(static_cast<int>(tls_message::client_key_exchange), tls_u8(point.length()) + point);
        return;
    }
    // Reached by an ECDHE suite without a master secret, or by a suite that is neither RSA nor
    // ECDHE.
    log(1, str("No master secret for the Client Key Exchange"));
    client_alert(*this, tls_alert_code::internal_error);
}

void tls::send_certificate_verify() {
    log_debug(str("Send Certificate Verify"));
    certificate own = certificate_store_get(str("domain"), domain, dtls);
    str body;
    if (own.is_ec()) {
        // DTLS: the built-in P-256 certificate signs with ECDSA whatever the suite.
        ec_key signer;
        signer.set_private_key(own.ec_private_key());
        // The signature covers the transcript as it stands before this message is sent. ECDSA
        // signs one hash: SHA-256 in TLS 1.2, SHA-1 before.
        str signature = signer.sign_der(is_tls12() ? sha256_raw(transcript) : sha1_raw(transcript));
        body = (is_tls12() ? str("\x04\x03", 2) : str()) + tls_u16(signature.length()) + signature;
    } else {
        rsa_key signer;
        signer.set_private(own.rsa_d(), own.rsa_e(), own.rsa_n(), own.rsa_p(), own.rsa_q());
        // TLS 1.2 signs a DigestInfo that names SHA-256. Earlier versions sign the bare MD5 and
        // SHA-1 hashes joined, 16 + 20 = 36 bytes, and so carry no algorithm prefix in the message
        // either.
        str signature = is_tls12() ? signer.sign(digest_info_sha256(sha256_raw(transcript)))
                                   : signer.sign(md5_raw(transcript) + sha1_raw(transcript));
        body = (is_tls12() ? str("\x04\x01", 2) : str()) + tls_u16(signature.length()) + signature;
    }
    send_handshake(static_cast<int>(tls_message::certificate_verify), body);
}
