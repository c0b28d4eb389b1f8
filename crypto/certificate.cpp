// The certificate record: loading a chain, PEM blocks, private keys in
// PKCS#1, PKCS#8, SEC1 and JSON web key form, and the check that a key
// belongs to its certificate.
#include "crypto/certificate.h"

#include "core/clock.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "crypto/certificate_verify.h"
#include "crypto/der.h"
#include "crypto/p256.h"

namespace {

// The AlgorithmIdentifier contents of the PKCS#8 keys that are read.
const char pkcs8_rsa[] = "\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01\x05\x00";
const char pkcs8_p256[] = "\x06\x07\x2A\x86\x48\xCE\x3D\x02\x01\x06\x08\x2A\x86\x48\xCE\x3D\x03\x01\x07";

// The marker text of a PEM line: dashes stripped at both ends, upper case.
str marker_text(const str& line) { return line.trim('-').trim_set(whitespace_str).to_upper(); }

}  // namespace

std::vector<str> pem_blocks(const str& text, const str& begin_label, const str& end_label) {
    std::vector<str> blocks;
    str rest = text;
    str collected;
    bool inside = false;
    while (!rest.empty() && static_cast<int>(blocks.size()) < pem_max_blocks) {
        str line = rest.take_line().trim_set(whitespace_str);
        if (line.empty()) continue;
        if (line.at(0) == '-') {
            str marker = marker_text(line);
            if (marker == begin_label) {
                collected = str();
                inside = true;
            } else if (marker == end_label && inside) {
                blocks.push_back(base64_decode(collected));
                collected = str();
                inside = false;
            }
            continue;
        }
        // Header lines of RFC 1421 ("Proc-Type: ...") are no Base64.
        if (inside && !line.contains_char(':')) collected += line;
    }
    return blocks;
}

str pem_encode(const str& label, const str& der) {
    return str("-----BEGIN %s-----\r\n%s\r\n-----END %s-----\r\n", format_arg_str(label),
               format_arg_str(base64_encode(der, 16)), format_arg_str(label));
}

certificate::certificate(const str& role, const str& der) {
    chain_.push_back(der);
    load_chain(role);
}

certificate::certificate(const std::vector<str>& chain, const str& role, const str& key_der) : chain_(chain) {
    load_chain(role);
    if (!key_der.empty()) {
        private_key_der_ = key_der;
        read_private_key();
    }
}

void certificate::clear_public_fields() {
    names_.clear();
    serial_ = issuer_ = subject_ = extensions_ = str();
    rsa_modulus_ = rsa_exponent_ = not_before_text_ = not_after_text_ = str();
    key_algorithm_ = curve_ = ec_point_ = str();
    is_ec_ = false;
}

void certificate::clear_private_fields() {
    private_key_der_ = ec_private_key_ = str();
    rsa_n_ = rsa_e_ = rsa_d_ = rsa_p_ = rsa_q_ = str();
    key_is_ec_ = false;
}

void certificate::load_chain(const str& role) {
    if (chain_.empty()) return;
    clear_public_fields();
    if (role == "client" || role == "server") {
        if (verify_chain(role, now_ms(), chain_, 0, 0) != chain_verdict::trusted) return;
    }
    x509_certificate c;
    if (!c.parse(chain_.front())) return;
    serial_ = c.serial;
    issuer_ = c.issuer;
    subject_ = c.subject;
    extensions_ = c.extensions;
    names_ = c.names;
    rsa_modulus_ = c.rsa_modulus;
    rsa_exponent_ = c.rsa_exponent;
    not_before_text_ = c.not_before_text;
    not_after_text_ = c.not_after_text;
    key_algorithm_ = c.key_algorithm;
    curve_ = c.curve;
    ec_point_ = c.ec_point;
    is_ec_ = c.is_ec;
}

void certificate::read_private_key() {
    str der = private_key_der_;
    clear_private_fields();
    private_key_der_ = der;
    if (!der.empty()) read_private_der(0);
}

// Reads `private_key_der_`; a PKCS#8 wrapper is unwrapped once (depth 0).
bool certificate::read_private_der(int depth) {
    str data = private_key_der_;
    str key = der_read(der_tag_sequence, data);
    str version = der_read(der_tag_integer, key);
    if (version.length() == 1 && version.at(0) == 1) {
        // SEC1 ECPrivateKey.  The curve is P-256: the only one the system
        // speaks; the key must be a scalar of at most 32 bytes.
        str scalar = der_read(der_tag_octet_string, key);
        if (scalar.empty() || scalar.length() > 32) return false;
        ec_private_key_ = str(static_cast<unsigned char>(0), 32 - scalar.length()) + scalar;
        is_ec_ = true;
        key_is_ec_ = true;
        return true;
    }
    if (version.length() != 1 || version.at(0) != 0) {
        log_message(log_category::tls, 5, "Cannot read private RSA key");
        return false;
    }
    if (key.at(0) == der_tag_sequence) {
        if (depth > 0) return false;
        str algorithm = der_read(der_tag_sequence, key);
        log_message(log_category::tls, 9, "Private key algorithm %X", format_arg_str(algorithm));
        private_key_der_ = der_read(der_tag_octet_string, key);
        bool rsa = algorithm == str(pkcs8_rsa, sizeof pkcs8_rsa - 1);
        bool p256 = algorithm == str(pkcs8_p256, sizeof pkcs8_p256 - 1);
        if (!rsa && !p256) return false;
        // The inner key must be of the kind the wrapper names.
        if (!read_private_der(depth + 1) || key_is_ec_ != p256) {
            str inner = private_key_der_;
            clear_private_fields();
            private_key_der_ = inner;
            return false;
        }
        return true;
    }
    if (key.at(0) != der_tag_integer) return false;
    str* fields[] = {&rsa_n_, &rsa_e_, &rsa_d_, &rsa_p_, &rsa_q_};
    for (str* field : fields) *field = strip_leading_zeros(der_read(der_tag_integer, key));
    return true;
}

bool certificate::read_json_web_key(const str& text) {
    json_value key(text);
    str* fields[] = {&rsa_n_, &rsa_e_, &rsa_d_, &rsa_p_, &rsa_q_};
    const char* members[] = {"n", "e", "d", "p", "q"};
    for (int i = 0; i < 5; ++i) *fields[i] = strip_leading_zeros(base64url_decode(key.get_string(str(members[i]))));
    return true;
}

bool certificate::key_matches() const {
    // Without a certificate there is nothing to match.
    if (chain_.empty()) return true;
    if (!rsa_modulus_.empty()) {
        return !key_is_ec_ && rsa_modulus_ == rsa_n_ && rsa_exponent_ == rsa_e_ && !rsa_d_.empty();
    }
    if (key_algorithm_ == oid_ec_public_key) {
        // An EC certificate: its point must be that of the private scalar.
        if (!key_is_ec_ || curve_ != oid_prime256v1 || ec_point_.length() != 64) return false;
        ec_key key;
        key.set_curve(0);
        bigint scalar = bigint::from_bytes(ec_private_key_);
        if (scalar.is_zero() || !(scalar < key.curve.big_n)) return false;
        p256_point point = p256_multiply(scalar, key.curve.g);
        str xy = p256_element_to_bigint(point.x).to_bytes(32) + p256_element_to_bigint(point.y).to_bytes(32);
        return xy == ec_point_;
    }
    // A certificate that did not parse, or one with a key of another kind:
    // no key can be shown to belong to it.
    return false;
}

bool certificate::read_pem(const str& role, const str& certificate_text, const str& key_text) {
    chain_ = pem_blocks(certificate_text, str("BEGIN CERTIFICATE"), str("END CERTIFICATE"));
    clear_public_fields();
    clear_private_fields();
    load_chain(role);
    str key_trimmed = key_text.trim_set(whitespace_str);
    if (key_trimmed.empty()) return true;
    if (key_trimmed.at(0) == '{') {
        read_json_web_key(key_trimmed);
    } else {
        static const char* const labels[] = {"RSA PRIVATE KEY", "PRIVATE KEY", "EC PRIVATE KEY"};
        bool found = false;
        for (const char* label : labels) {
            std::vector<str> keys =
                pem_blocks(key_text, str("BEGIN %s", format_arg_cstr(label)), str("END %s", format_arg_cstr(label)));
            if (keys.empty()) continue;
            private_key_der_ = keys.front();
            read_private_key();
            found = true;
            break;
        }
        if (!found) {
            log_message(log_category::tls, 5, "Could not read private key (BEGIN/END RSA/EC PRIVATE KEY)");
            return false;
        }
    }
    if (!key_matches()) {
        if (!chain_.empty()) log_message(log_category::tls, 2, "Private and public key don't match");
        return false;
    }
    return true;
}
