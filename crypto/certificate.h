// Certificates: the `certificate` record, the X.509 parser that fills it, the
// names a certificate is valid for, ASN.1 times, and PEM text with private
// keys.
//
// `certificate` is the one form in which the store, chain verification, TLS,
// the web and REST certificate pages, signing, provisioning and the scripts
// exchange a certificate chain: the DER certificates in the order given
// (index 0 is the certificate itself, and the list is what TLS sends), the
// parsed fields of the first one and, when there is one, its private key.
// It is a plain value; copies share their string buffers.
//
// Outside input: certificates arrive from TLS peers and uploads, keys from
// uploads, scripts and the certificate table.  The parser is strict DER with
// the bounds of der.h plus `x509_max_der` bytes per certificate and
// `x509_max_names` names per certificate; anything damaged parses into an
// empty record (no names, no key), which every user treats as unusable.
// Object identifiers are compared as their encoded content bytes.
//
// A private key is accepted only together with the certificate it belongs
// to: the RSA modulus and exponent, or the P-256 public point computed from
// the private scalar, must equal those of the certificate.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

// Upper bounds on one certificate.
constexpr int x509_max_der = 65536;
constexpr int x509_max_names = 1024;

// Object identifiers (content bytes) that the certificate code compares.
extern const str& oid_common_name;          // 2.5.4.3
extern const str& oid_organizational_unit;  // 2.5.4.11
extern const str& oid_subject_alt_name;     // 2.5.29.17
extern const str& oid_basic_constraints;    // 2.5.29.19
extern const str& oid_key_usage;            // 2.5.29.15
extern const str& oid_ec_public_key;        // 1.2.840.10045.2.1
extern const str& oid_prime256v1;           // 1.2.840.10045.3.1.7
extern const str& oid_rsa_encryption;       // 1.2.840.113549.1.1.1

// The parse of one DER certificate.
struct x509_certificate {
    bool is_ec = false;
    str issuer;         // content of the issuer Name
    str subject;        // content of the subject Name
    str extensions;     // content of [3]: the SEQUENCE of Extension
    str key_algorithm;  // OID content of the public-key algorithm
    str rsa_modulus;    // big-endian, no leading zero bytes
    str rsa_exponent;
    str ec_point;         // X and Y without the format byte
    str tbs;              // the whole tbsCertificate element
    str serial;           // INTEGER content as encoded
    str not_before_text;  // UTCTime or GeneralizedTime text
    str not_after_text;
    str curve;                    // second OID of the key's AlgorithmIdentifier
    str signature_algorithm;      // content of the outer signatureAlgorithm
    str tbs_signature_algorithm;  // content of the inner signature algorithm
    str signature;                // signatureValue content, leading zero bytes removed
    std::vector<str> names;

    // Fills the record from one DER certificate and returns true; a damaged
    // or oversized input, or bytes after the certificate, leave every field
    // empty and return false.
    bool parse(const str& der);
};

// The names a certificate is valid for: the commonNames of the subject
// (UTF8String, PrintableString or TeletexString, first attribute of each
// RDN), or the last organizationalUnitName when there is no commonName, then
// every subjectAltName entry as its raw value bytes.  At most x509_max_names.
std::vector<str> x509_names(const str& subject, const str& extensions);
// The subjectAltName entries of one kind, by their context tag (0x82
// dNSName, 0x87 iPAddress), in order; at most x509_max_names.
std::vector<str> x509_alt_names(const str& extensions, int tag);
// The commonName and organizationalUnitName values of a Name in order, joined
// with "#": the name under which certificates are stored and issuers found.
str x509_name_cn_ou(const str& name);
// The last PrintableString commonName; else the last UTF8String commonName
// or organizationalUnitName of those three string kinds, whichever came last;
// else "".  For the issuer and subject columns of listings.
str x509_name_display(const str& name);
// The first of the names of a DER certificate, "???" when it has none.
str x509_first_name(const str& der);

// The extensions that chain verification reads.  `ca` is the cA flag of
// basicConstraints; `key_cert_sign` is true when there is no keyUsage
// extension or it has keyCertSign set.  False when the extensions are
// malformed.
struct x509_constraints {
    bool ca = false;
    bool key_cert_sign = true;
};
bool x509_read_constraints(const str& extensions, x509_constraints& out);

// UTCTime (YYMMDDHHMMSSZ; YY below 50 is 20YY, else 19YY) or GeneralizedTime
// (YYYYMMDDHHMMSSZ, the 15-character form) in UTC to milliseconds since 1970;
// false for any other text or a field out of range.  Anything after the
// seconds is ignored.
bool asn1_time_parse(const str& text, int64_t& ms);
// The same, 0 for text that does not parse.
int64_t asn1_time_to_ms(const str& text);

// The decoded blocks between lines "-----BEGIN <label>-----" and
// "-----END <label>-----" (the labels given without dashes, compared in upper
// case), in order.  Lines are trimmed; other blocks are ignored; RFC 1421
// header lines (holding ':') inside a block are skipped.  At most
// pem_max_blocks blocks.
constexpr int pem_max_blocks = 256;
std::vector<str> pem_blocks(const str& text, const str& begin_label, const str& end_label);
// A PEM block of the label ("CERTIFICATE"): 64 characters per line, lines
// joined by CR LF, ending with CR LF.
str pem_encode(const str& label, const str& der);

class certificate {
public:
    // All chains, texts and keys empty, both flags cleared.
    certificate() = default;
    // A chain of one certificate, loaded under the role.
    certificate(const str& role, const str& der);
    // A chain, loaded under the role; a key DER that is not empty is read as
    // the private key.
    certificate(const std::vector<str>& chain, const str& role, const str& key_der);

    // Parses the first certificate of the chain into the fields.  Under the
    // roles "client" and "server" the chain must first pass `verify_chain`;
    // when it fails only the chain is kept (empty names, no key).  Other
    // roles load without any check.
    void load_chain(const str& role);
    // Reads a chain from the CERTIFICATE blocks of `certificate_text` (and
    // loads it under the role) and a private key from `key_text`: a PKCS#1,
    // PKCS#8 (RSA or P-256) or SEC1 PEM block, or an RSA JSON web key.  True
    // when the key text is empty, or a key was read that matches the
    // certificate (or there is no certificate).
    bool read_pem(const str& role, const str& certificate_text, const str& key_text);
    // Parses `private_key_der` into the private fields.
    void read_private_key();
    // End of validity in milliseconds since 1970 (0 when unknown).
    int64_t not_after() const { return asn1_time_to_ms(not_after_text_); }

    bool chain_empty() const { return chain_.empty(); }
    std::vector<str> chain() const { return chain_; }
    std::vector<str> names() const { return names_; }
    str serial() const { return serial_; }
    str issuer() const { return issuer_; }
    str subject_der() const { return subject_; }
    str extensions() const { return extensions_; }
    str rsa_modulus() const { return rsa_modulus_; }
    str rsa_exponent() const { return rsa_exponent_; }
    str not_before_text() const { return not_before_text_; }
    str not_after_text() const { return not_after_text_; }
    str key_algorithm() const { return key_algorithm_; }
    str curve() const { return curve_; }
    str ec_point() const { return ec_point_; }
    bool is_ec() const { return is_ec_; }
    // The DER of the private key as read (the inner key of a PKCS#8 key).
    str private_key() const { return private_key_der_; }
    str private_key_der() const { return private_key_der_; }
    // The 32-byte P-256 private scalar, set when the key is an EC key.
    str ec_private_key() const { return ec_private_key_; }
    str rsa_n() const { return rsa_n_; }
    str rsa_e() const { return rsa_e_; }
    str rsa_d() const { return rsa_d_; }
    str rsa_p() const { return rsa_p_; }
    str rsa_q() const { return rsa_q_; }
    // A private key was read: RSA values or an EC scalar.
    bool has_private_key() const { return !rsa_d_.empty() || !ec_private_key_.empty(); }

private:
    void clear_public_fields();
    void clear_private_fields();
    bool read_private_der(int depth);
    bool read_json_web_key(const str& text);
    bool key_matches() const;

    std::vector<str> chain_;
    std::vector<str> names_;
    str serial_;
    str issuer_;
    str subject_;
    str extensions_;
    str rsa_modulus_;
    str rsa_exponent_;
    str not_before_text_;
    str not_after_text_;
    str key_algorithm_;
    str curve_;
    str ec_point_;
    bool is_ec_ = false;      // the certificate's key (or a SEC1 private key) is EC
    bool key_is_ec_ = false;  // the private key read is an EC key
    str private_key_der_;
    str ec_private_key_;
    str rsa_n_;
    str rsa_e_;
    str rsa_d_;
    str rsa_p_;
    str rsa_q_;
};
