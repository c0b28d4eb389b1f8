// Chain verification, chain top and self-signatures; see certificate_verify.h.
#include "crypto/certificate_verify.h"

#include <map>

#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "crypto/certificate.h"
#include "crypto/certificate_store.h"
#include "crypto/der.h"
#include "crypto/digest.h"
#include "crypto/p256.h"
#include "crypto/rsa.h"

namespace {

// The kind has to suit the issuer's key type. `refused` marks an algorithm that is recognised, so
// that the log can name it, but is not accepted.
enum class signature_kind { rsa, ecdsa, refused };

// One row per signature algorithm that certificates may carry: the OID
// content bytes, the digest, and the DigestInfo prefix of PKCS#1 v1.5.
struct signature_algorithm_row {
    const char* name;
    std::string_view oid;
    signature_kind kind;
    str (*digest)(const str&);
    // Empty for rows that never reach the RSA comparison.
    std::string_view prefix;
};

using namespace std::string_view_literals;

// The `sv` suffix keeps the full length of each literal; as plain C strings, the prefixes would
// end at their first zero byte.
constexpr signature_algorithm_row signature_algorithms[] = {
    {"sha1WithRSAEncryption", "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x05"sv, signature_kind::rsa, sha1_raw,
     "\x30\x21\x30\x09\x06\x05\x2B\x0E\x03\x02\x1A\x05\x00\x04\x14"sv},
    {"md5WithRSAEncryption", "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x04"sv, signature_kind::refused, md5_raw, ""sv},
    {"sha256WithRSAEncryption", "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0B"sv, signature_kind::rsa, sha256_raw,
     "\x30\x31\x30\x0D\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20"sv},
    {"sha384WithRSAEncryption", "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0C"sv, signature_kind::rsa, sha384_raw,
     "\x30\x41\x30\x0D\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x02\x05\x00\x04\x30"sv},
    {"sha512WithRSAEncryption", "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0D"sv, signature_kind::rsa, sha512_raw,
     "\x30\x51\x30\x0D\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x03\x05\x00\x04\x40"sv},
    {"ecdsa-with-SHA256", "\x2A\x86\x48\xCE\x3D\x04\x03\x02"sv, signature_kind::ecdsa, sha256_raw, ""sv},
};

str view_str(std::string_view v) { return str(v.data(), static_cast<int>(v.size())); }

// Null means an algorithm outside the table; `check_signature` then logs the raw OID and fails.
const signature_algorithm_row* find_algorithm(const str& oid) {
    for (const signature_algorithm_row& row : signature_algorithms) {
        if (oid.view() == row.oid) return &row;
    }
    return nullptr;
}

str names_text(const x509_certificate& c) { return join(c.names, ' '); }

// The public key that checks a signature.
struct issuer_key {
    bool ec = false;
    str ec_point;  // X and Y
    str curve;
    str rsa_modulus;
    str rsa_exponent;
};

// The two overloads bring a parsed certificate and a store record to the same form, so
// `check_signature` need not know where the issuer was found.
issuer_key key_of(const x509_certificate& c) {
    issuer_key k;
    k.ec = c.is_ec;
    k.ec_point = c.ec_point;
    k.curve = c.curve;
    k.rsa_modulus = c.rsa_modulus;
    k.rsa_exponent = c.rsa_exponent;
    return k;
}

issuer_key key_of(const certificate& c) {
    issuer_key k;
    k.ec = c.is_ec();
    k.ec_point = c.ec_point();
    k.curve = c.curve();
    k.rsa_modulus = c.rsa_modulus();
    k.rsa_exponent = c.rsa_exponent();
    return k;
}

// Only a certificate authority may issue certificates.
bool may_issue(const str& extensions) {
    x509_constraints constraints;
    // Extensions that cannot be read count as no permission to issue.
    return x509_read_constraints(extensions, constraints) && constraints.ca && constraints.key_cert_sign;
}

// Checks the certificate's signature with the key (steps of the signature
// check shared by chains and self-signatures).
bool check_signature(const x509_certificate& c, const issuer_key& key, bool use_cache) {
    // This is the outer algorithm field, which the signature does not cover. Both callers first
    // require it to equal the field inside the signed part.
    der_reader algorithm(c.signature_algorithm);
    str oid = algorithm.take(der_tag_oid);
    const signature_algorithm_row* row = find_algorithm(oid);
    // The issuer's key type picks the branch, not the algorithm the certificate names; a mismatch
    // between the two fails.
    if (key.ec) {
        if (!row || row->kind != signature_kind::ecdsa) {
            log_message(log_category::tls, 4, "Unknown DSA hash algorithm %X", format_arg_str(oid));
            return false;
        }
        if (key.curve != oid_prime256v1 || key.ec_point.length() != 64) return false;
        ec_key verifier;
        // The leading byte 4 marks an uncompressed point, making 65 bytes from the 64 of X and Y.
        // The digest is fixed because the table's one ECDSA row uses SHA-256.
        return verifier.verify(str(static_cast<unsigned char>(4), 1) + key.ec_point, sha256_raw(c.tbs), c.signature);
    }
    if (!row || row->kind == signature_kind::ecdsa) {
        log_message(log_category::tls, 4, "Unknown hash algorithm %X", format_arg_str(oid));
        return false;
    }
    if (row->kind == signature_kind::refused) {
        log_message(log_category::tls, 4, "Refusing %s signature of certificate for %s", format_arg_cstr(row->name),
                    format_arg_str(names_text(c)));
        return false;
    }
    // The expected content is the algorithm's prefix followed by the digest of the signed part, so
    // a signature made for another digest does not match.
    return rsa_pkcs1_verify(key.rsa_exponent, key.rsa_modulus, c.signature, view_str(row->prefix) + row->digest(c.tbs),
                            use_cache);
}

std::map<str, str>& intermediate_certificates() {
    static std::map<str, str>* map = new std::map<str, str>();
    return *map;
}

}  // namespace

chain_verdict verify_chain(const str& role, uint64_t now, std::vector<str>& chain, int index, int depth) {
    int size = static_cast<int>(chain.size());
    // `depth` counts the steps from certificate to issuer. If certificates 1 and 2 of a chain of
    // three name each other, the walk goes 0, 1, 2, 1 and stops at depth 4, even when every
    // signature verifies.
    if (depth > size || size > certificate_chain_limit || index < 0 || index >= size) return chain_verdict::untrusted;
    x509_certificate c;
    if (!c.parse(chain[index])) return chain_verdict::untrusted;
    // Validity, once the clock has been set.
    if (now / 1000 > 1526965720) {
        int64_t not_before = 0, not_after = 0;
        // Both times must parse before they are compared; otherwise the zeros they start with
        // would be taken for dates.
        bool known = asn1_time_parse(c.not_before_text, not_before) && asn1_time_parse(c.not_after_text, not_after);
        int64_t t = static_cast<int64_t>(now);
        if (!known || t < not_before || t > not_after) {
            log_message(log_category::tls, 4, "Certificate for %s expired: %s - %s", format_arg_str(names_text(c)),
                        format_arg_str(c.not_before_text), format_arg_str(c.not_after_text));
            return chain_verdict::untrusted;
        }
    }
    // Only the inner field is covered by the signature, while the outer one selects how it is
    // checked, so a difference must fail before any key is used.
    if (c.tbs_signature_algorithm != c.signature_algorithm) {
        log_message(log_category::tls, 4, "Signature algorithms of certificate for %s differ",
                    format_arg_str(names_text(c)));
        return chain_verdict::untrusted;
    }
    str issuer_name = x509_name_cn_ou(c.issuer);
    issuer_key key;
    int issuer_index = -1;
    // The store is asked before the chain, so a certificate sent by the peer cannot take the place
    // of an anchor with the same name.
    if (certificate_store_has(role, issuer_name)) {
        certificate anchor = certificate_store_get(role, issuer_name, false);
        std::vector<str> anchor_chain = anchor.chain();
        // The stored certificate itself: trusted as it is.
        if (!anchor_chain.empty() && anchor_chain.front() == chain[index]) return chain_verdict::trusted;
        // Comes after the exact match above, so a stored certificate that is no authority can
        // still be accepted for itself, but not as an issuer.
        if (!may_issue(anchor.extensions())) {
            log_message(log_category::tls, 4, "Issuer %s of certificate for %s is no certificate authority",
                        format_arg_str(issuer_name), format_arg_str(names_text(c)));
            return chain_verdict::untrusted;
        }
        key = key_of(anchor);
    } else {
        x509_certificate issuer;
        // Position 0 is never taken as an issuer. The first certificate with a matching subject is
        // used; if its signature check fails later, no other candidate is tried.
        for (int i = 1; i < size; ++i) {
            if (i == index) continue;
            x509_certificate candidate;
            if (candidate.parse(chain[i]) && x509_name_cn_ou(candidate.subject) == issuer_name) {
                issuer = candidate;
                issuer_index = i;
                break;
            }
        }
        if (issuer_index < 0) {
            auto found = intermediate_certificates().find(issuer_name.to_lower());
            if (found == intermediate_certificates().end()) return chain_verdict::untrusted;
            // The appended certificate is found by the search above when the same step runs again,
            // hence the unchanged `index` and `depth`. Each append counts toward the limit: a
            // chain of ten becomes eleven and is refused.
            chain.push_back(found->second);
            return verify_chain(role, now, chain, index, depth);
        }
        if (!may_issue(issuer.extensions)) {
            log_message(log_category::tls, 4, "Issuer %s of certificate for %s is no certificate authority",
                        format_arg_str(issuer_name), format_arg_str(names_text(c)));
            return chain_verdict::untrusted;
        }
        key = key_of(issuer);
    }
    if (!check_signature(c, key, true)) {
        log_message(log_category::tls, 5, "Signature of certificate for %s does not verify",
                    format_arg_str(names_text(c)));
        return chain_verdict::untrusted;
    }
    // A good signature by a certificate from the chain proves nothing by itself, so the issuer
    // must be verified in turn. Only an anchor leaves `issuer_index` at -1 and reaches the trusted
    // result below.
    if (issuer_index >= 0) return verify_chain(role, now, chain, issuer_index, depth + 1);
    return chain_verdict::trusted;
}

str chain_top(const std::vector<str>& chain, str& top) { return chain_top_at(chain, 0, 0, top); }

// Follows names only and checks no signature, validity or authority, so its result must not be
// used as a sign of trust. For an index out of range or a walk that is too long it returns an
// empty name and leaves `top` as it was.
str chain_top_at(const std::vector<str>& chain, int index, int depth, str& top) {
    int size = static_cast<int>(chain.size());
    if (depth > size || index < 0 || index >= size) return str();
    x509_certificate c;
    c.parse(chain[index]);
    str issuer_name = x509_name_cn_ou(c.issuer);
    str subject_name = x509_name_cn_ou(c.subject);
    if (issuer_name == subject_name) {
        top = chain[index];
        return issuer_name;
    }
    if (certificate_store_has(str("server"), issuer_name)) {
        std::vector<str> stored = certificate_store_get(str("server"), issuer_name, false).chain();
        // `top` becomes the stored issuer, which the chain itself need not contain.
        top = stored.empty() ? str() : stored.front();
        return issuer_name;
    }
    for (int i = 1; i < size; ++i) {
        if (i == index) continue;
        x509_certificate candidate;
        candidate.parse(chain[i]);
        if (x509_name_cn_ou(candidate.subject) == issuer_name) return chain_top_at(chain, i, depth + 1, top);
    }
    // The issuer was not found, so `top` is the last certificate reached while the returned name
    // is that of its issuer.
    top = chain[index];
    return issuer_name;
}

bool verify_self_signature(const str& der) {
    x509_certificate c;
    if (!c.parse(der) || c.tbs_signature_algorithm != c.signature_algorithm) return false;
    // The certificate serves as its own issuer; `may_issue` is not asked, so a self-signed
    // certificate that is no authority passes too.
    return check_signature(c, key_of(c), false);
}

void add_intermediate_certificate(const str& der) {
    x509_certificate c;
    if (!c.parse(der)) return;
    // The key must be built just as `verify_chain` builds it for its lookup. A second certificate
    // with the same name replaces the first, and one that does not parse is ignored.
    intermediate_certificates()[x509_name_cn_ou(c.subject).to_lower()] = der;
}

int intermediate_certificate_count() { return static_cast<int>(intermediate_certificates().size()); }
