// The default certificates of an installation and certificate requests; see
// default_certificates.h.
#include "crypto/default_certificates.h"

#include "core/format.h"
#include "core/random.h"
#include "crypto/certificate_store.h"
#include "crypto/certificate_verify.h"
#include "crypto/der.h"
#include "crypto/digest.h"
#include "crypto/p256.h"
#include "crypto/rsa.h"
#include "crypto/rsa_generate.h"

// Builds X.509 certificates, a certificate request and key texts by nesting DER strings, from
// single elements up to signed structures. generate_default_certificates creates the keys, fills
// one certificate_plan for each certificate and has build_certificate sign it; it returns PEM
// texts and installs nothing. load_default_certificates parses such texts, checks them, and then
// fills the process-wide records behind builtins() and the certificate store. The getters at the
// end copy from those records, so loading has to come first. generate_csr stands apart: it uses
// the caller's key and touches no shared state.
const char* const csr_default_organization = "calvorn";
const char* const csr_default_email = "hostmaster@localhost";

namespace {

str bytes_of(const char* text, int length) { return str(text, length); }
// sizeof counts the array with its terminating zero, hence the - 1. The argument must be a string
// literal: for a pointer, sizeof would give the pointer's size.
#define CALVORN_BYTES(literal) bytes_of(literal, static_cast<int>(sizeof(literal) - 1))

// Takes the encoded content bytes of the identifier, without tag and length.
str oid(const str& content) { return der_tlv(der_tag_oid, content); }
str sequence(const str& body) { return der_tlv(der_tag_sequence, body); }
// The leading zero byte is the count of unused bits: the content is whole bytes.
str bit_string(const str& bytes) { return der_tlv(der_tag_bit_string, str(static_cast<unsigned char>(0), 1) + bytes); }

// RSA signature algorithms carry an explicit NULL as parameters, whereas the ECDSA identifier
// below has no parameters element at all.
str sha256_rsa_algorithm() {
    return sequence(oid(CALVORN_BYTES("\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0B")) + der_tlv(der_tag_null, str()));
}
str ecdsa_sha256_algorithm() { return sequence(oid(CALVORN_BYTES("\x2A\x86\x48\xCE\x3D\x04\x03\x02"))); }

// Tests for the PrintableString alphabet, which lacks characters such as '@', '*' and '_'.
// generate_csr falls back to UTF8String when this is false.
bool printable(const str& value) {
    for (int i = 0; i < value.length(); ++i) {
        int c = value.at(i);
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  str(" '()+,-./:=?").contains_char(static_cast<char>(c));
        if (!ok) return false;
    }
    return true;
}

bool ascii(const str& value) {
    for (int i = 0; i < value.length(); ++i) {
        if (value.at(i) >= 0x80) return false;
    }
    return true;
}

// One RDN: a SET of one attribute.
str rdn(const str& type, int tag, const str& value) {
    return der_tlv(der_tag_set, sequence(oid(type) + der_tlv(tag, value)));
}

// The key bits are themselves DER, a SEQUENCE of modulus and exponent, wrapped in the BIT STRING.
// An EC key differs: its point goes into the BIT STRING as it is, and the curve is named in the
// algorithm.
str rsa_public_key_info(const str& n, const str& e) {
    str algorithm = sequence(oid(oid_rsa_encryption) + der_tlv(der_tag_null, str()));
    return sequence(algorithm + bit_string(sequence(der_unsigned_integer(n) + der_unsigned_integer(e))));
}

str ec_public_key_info(const str& point) {
    str algorithm = sequence(oid(oid_ec_public_key) + oid(oid_prime256v1));
    return sequence(algorithm + bit_string(point));
}

// UTCTime for the years 1950 to 2049, GeneralizedTime otherwise (RFC 5280).
str time_der(int64_t ms) {
    // Example: 1700000000000 ms gives day 19675 and second 80000. Then z is 739143, era 5, doe
    // 8658, yoe 23, doy 258 and mp 8, which is 14 November 2023, 22:13:20, written as UTCTime
    // 231114221320Z.
    int64_t days = ms / 86400000;
    int64_t seconds = (ms / 1000) % 86400;
    // Civil date of a day count (H. Hinnant's algorithm).
    int64_t z = days + 719468;
    // An era is 400 years, 146097 days. Subtracting 146096 first makes the truncating division
    // round down for negative day counts.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March (0) to February (11), so that a leap day falls at the end of the
    // counted year. January and February therefore belong to the next civil year, which the year
    // line adds.
    int64_t mp = (5 * doy + 2) / 153;
    int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    str rest("%02d%02d%02d%02d%02dZ", format_arg_int(month), format_arg_int(day),
             format_arg_int(static_cast<int>(seconds / 3600)), format_arg_int(static_cast<int>(seconds / 60 % 60)),
             format_arg_int(static_cast<int>(seconds % 60)));
    if (year >= 1950 && year < 2050) return der_tlv(der_tag_utc_time, str("%02d", format_arg_int(year % 100)) + rest);
    return der_tlv(der_tag_generalized_time, str("%04d", format_arg_int(year)) + rest);
}

str extension(const str& type, bool critical, const str& value) {
    str body = oid(type);
    // The critical flag defaults to false, and DER leaves default values out, so the BOOLEAN is
    // written just for true.
    if (critical) body += der_tlv(der_tag_boolean, str(static_cast<unsigned char>(0xFF), 1));
    return sequence(body + der_tlv(der_tag_octet_string, value));
}

// RFC 5280 key identifier: SHA-1 of the subjectPublicKey bits.
str key_identifier(const str& public_key_info) {
    der_reader info(public_key_info);
    der_reader parts(info.take(der_tag_sequence));
    // Steps over the algorithm to reach the key bits; the cursor reads elements strictly in order.
    parts.take(der_tag_sequence);
    str bits = parts.take(der_tag_bit_string);
    // The hash leaves out the first content byte, the unused-bits count, which is not part of the
    // key.
    return sha1_raw(bits.mid(1));
}

str random_serial() {
    str serial = random_bytes(16);
    // Clearing the top bit keeps the INTEGER positive, and setting the next one keeps the first
    // byte from being zero. The 16 bytes are thus already minimal DER, and build_certificate can
    // wrap them without der_unsigned_integer.
    serial.set_at(0, static_cast<uint8_t>((serial.at(0) & 0x7F) | 0x40));
    return serial;
}

// The 64-bit type matters: 20 * 365 * day_ms is 630720000000, beyond 32 bits.
const int64_t day_ms = 86400000;

// What a certificate says about its subject and issuer.
struct certificate_plan {
    str issuer_name;  // DER content of the Name
    str subject_name;
    // Both limits are milliseconds since 1970, as time_der expects.
    int64_t not_before = 0;
    int64_t not_after = 0;
    // A complete SEQUENCE element, appended unchanged, whereas the names and extensions are
    // contents that build_certificate wraps.
    str public_key_info;
    str extensions;  // the Extension elements, concatenated
    // Selects the algorithm and the signer: true uses `ec_scalar`, false dereferences `rsa`, which
    // must then not be null. It describes the issuer's key, not the subject's.
    bool ecdsa = false;
};

// The whole certificate, signed with the issuer's RSA values or EC scalar.
str build_certificate(const certificate_plan& plan, const rsa_private_values* rsa, const str& ec_scalar) {
    // The same identifier goes inside the signed part and next to the signature; X.509 requires
    // the two to be equal.
    str algorithm = plan.ecdsa ? ecdsa_sha256_algorithm() : sha256_rsa_algorithm();
    // Version numbers start at zero, so 2 means version 3, the one that allows extensions.
    str tbs = der_tlv(der_tag_context_0, der_unsigned_integer(str(static_cast<unsigned char>(2), 1)));
    tbs += der_tlv(der_tag_integer, random_serial());
    tbs += algorithm;
    tbs += sequence(plan.issuer_name);
    tbs += sequence(time_der(plan.not_before) + time_der(plan.not_after));
    tbs += sequence(plan.subject_name);
    tbs += plan.public_key_info;
    tbs += der_tlv(der_tag_context_3, sequence(plan.extensions));
    // The digest covers the whole element with its header, and these exact bytes go into the
    // result; encoding them anew with another serial would break the signature.
    str tbs_der = sequence(tbs);
    str digest = sha256_raw(tbs_der);
    str signature;
    if (plan.ecdsa) {
        ec_key signer;
        signer.set_curve(0);
        signer.set_private_key(ec_scalar);
        signature = signer.sign_der(digest);
    } else {
        // RSA signs the digest wrapped in a DigestInfo that names SHA-256, while the EC signer
        // above takes the bare digest.
        rsa_key signer;
        signer.set_private(rsa->d, rsa->e, rsa->n, rsa->p, rsa->q);
        signature = signer.sign(digest_info_sha256(digest));
    }
    return sequence(tbs_der + algorithm + bit_string(signature));
}

str common_name(const char* name) { return rdn(oid_common_name, der_tag_utf8_string, str(name)); }

// For a certificate without CA rights the flag is left out as a default value, which leaves an
// empty SEQUENCE.
str basic_constraints(bool ca) {
    return extension(CALVORN_BYTES("\x55\x1D\x13"), true,
                     sequence(ca ? der_tlv(der_tag_boolean, str(static_cast<unsigned char>(0xFF), 1)) : str()));
}

// keyUsage from the first byte of the named bits, with the count of unused
// bits at its end.
str key_usage(uint8_t bits, int unused) {
    // Named bits count from the top bit of the byte. 0x06 with 1 unused bit sets bits 5 and 6;
    // 0xF0 with 4 unused bits sets bits 0 to 3.
    str content = str(static_cast<unsigned char>(unused), 1) + str(static_cast<unsigned char>(bits), 1);
    return extension(CALVORN_BYTES("\x55\x1D\x0F"), true, der_tlv(der_tag_bit_string, content));
}

struct builtin_records {
    certificate default_record;
    certificate ec_record;
    str root_pem;
};

builtin_records& builtins() {
    // Created on first use and never deleted, so the records stay valid while other static objects
    // are destroyed at exit. Nothing here locks the members.
    static builtin_records* records = new builtin_records();
    return *records;
}

}  // namespace

default_certificate_texts generate_default_certificates(uint64_t now_ms, const std::vector<str>& addresses) {
    int64_t start = static_cast<int64_t>(now_ms) - day_ms;
    default_certificate_texts texts;

    rsa_private_values root_key, leaf_key;
    rsa_generate_key(2048, root_key);
    rsa_generate_key(2048, leaf_key);

    certificate_plan root;
    // Equal issuer and subject names mark the root as self-signed.
    root.issuer_name = root.subject_name = common_name(own_root_name);
    root.not_before = start;
    root.not_after = start + 20 * 365 * day_ms;
    root.public_key_info = rsa_public_key_info(root_key.n, root_key.e);
    // Used twice: as the root's subjectKeyIdentifier and in the leaf's authorityKeyIdentifier, by
    // which a verifier pairs the two.
    str root_id = key_identifier(root.public_key_info);
    root.extensions = basic_constraints(true) + key_usage(0x06, 1) /* keyCertSign, cRLSign */ +
                      extension(CALVORN_BYTES("\x55\x1D\x0E"), false, der_tlv(der_tag_octet_string, root_id));
    str root_der = build_certificate(root, &root_key, str());

    certificate_plan leaf;
    leaf.issuer_name = root.subject_name;
    leaf.subject_name = common_name("localhost");
    leaf.not_before = start;
    leaf.not_after = start + 10 * 365 * day_ms;
    leaf.public_key_info = rsa_public_key_info(leaf_key.n, leaf_key.e);
    // authorityKeyIdentifier, basicConstraints without CA, keyUsage
    // digitalSignature, nonRepudiation, keyEncipherment and dataEncipherment,
    // subjectAltName dNSName localhost and an iPAddress for each address.
    str alt_names = der_tlv(0x82, str("localhost"));
    // An address of another length is skipped without an error; 4 bytes are IPv4 and 16 are IPv6.
    for (const str& address : addresses)
        if (address.length() == 4 || address.length() == 16) alt_names += der_tlv(0x87, address);
    leaf.extensions = extension(CALVORN_BYTES("\x55\x1D\x23"), false, sequence(der_tlv(0x80, root_id))) +
                      basic_constraints(false) + key_usage(0xF0, 4) +
                      extension(oid_subject_alt_name, false, sequence(alt_names));
    // Signed with the root's key; the leaf's own key appears just as its public half.
    str leaf_der = build_certificate(leaf, &root_key, str());
    // The root's private key goes out of scope here: it signs nothing else.

    ec_key ec;
    ec.generate();
    str ec_point = ec.public_point();
    // The fixed width keeps leading zero bytes, which the EC private key format needs for a
    // 256-bit curve.
    str ec_scalar = ec.ephemeral.to_bytes(32);
    certificate_plan webrtc;
    webrtc.issuer_name = webrtc.subject_name = common_name("WebRTC");
    webrtc.not_before = start;
    webrtc.not_after = start + 20 * 365 * day_ms;
    webrtc.public_key_info = ec_public_key_info(ec_point);
    webrtc.extensions = basic_constraints(true);
    webrtc.ecdsa = true;
    str ec_der = build_certificate(webrtc, nullptr, ec_scalar);

    str sec1 = sequence(der_unsigned_integer(str(static_cast<unsigned char>(1), 1)) +
                        der_tlv(der_tag_octet_string, ec_scalar) + der_tlv(der_tag_context_0, oid(oid_prime256v1)) +
                        der_tlv(der_tag_context_1, bit_string(ec_point)));

    // The order matters: load_default_certificates takes the last certificate of the chain as the
    // root.
    texts.certificate = pem_encode(str("CERTIFICATE"), leaf_der) + pem_encode(str("CERTIFICATE"), root_der);
    texts.key = pem_encode(str("RSA PRIVATE KEY"), rsa_private_key_der(leaf_key));
    texts.ec_certificate = pem_encode(str("CERTIFICATE"), ec_der);
    texts.ec_key = pem_encode(str("EC PRIVATE KEY"), sec1);
    return texts;
}

bool load_default_certificates(const default_certificate_texts& texts) {
    // Both pairs are read into locals and checked before anything is stored, so a failure leaves
    // earlier records in place.
    certificate rsa_record, ec_record;
    if (!rsa_record.read_pem(str("domain"), texts.certificate, texts.key) || rsa_record.chain_empty() ||
        !rsa_record.has_private_key())
        return false;
    if (!ec_record.read_pem(str("domain"), texts.ec_certificate, texts.ec_key) || ec_record.chain_empty() ||
        !ec_record.has_private_key() || !ec_record.is_ec())
        return false;
    std::vector<str> chain = rsa_record.chain();
    builtins().default_record = rsa_record;
    builtins().ec_record = ec_record;
    // A chain of a single certificate has no separate root, so the PEM text stays empty.
    builtins().root_pem = chain.size() > 1 ? pem_encode(str("CERTIFICATE"), chain.back()) : str();
    certificate_store_put(str("default"), rsa_record);
    certificate_store_put(str("default_dsa"), ec_record);
    // The built-in intermediate certificates would be added here
    // (add_intermediate_certificate); the system ships none.
    return true;
}

certificate builtin_default_certificate() { return builtins().default_record; }
certificate builtin_ec_certificate() { return builtins().ec_record; }
str default_root_certificate_pem() { return builtins().root_pem; }

str generate_csr(const certificate& key, const std::vector<str>& host_names, const std::map<str, str>& fields) {
    if (host_names.empty() || key.rsa_n().empty() || key.rsa_e().empty() || key.rsa_d().empty()) return str();
    // The fallback applies when the key is absent from the map. A present but empty value is
    // returned as it is, and the loop over the rows then drops it.
    auto field = [&](const char* name, const char* fallback) {
        auto found = fields.find(str(name));
        return found == fields.end() ? str(fallback) : found->second;
    };
    struct subject_row {
        str type;
        str value;
        int tag;
    };
    str c = field("C", "US"), email = field("emailAddress", csr_default_email);
    subject_row rows[] = {
        {CALVORN_BYTES("\x55\x04\x06"), c, printable(c) ? der_tag_printable_string : der_tag_utf8_string},
        {CALVORN_BYTES("\x55\x04\x08"), field("ST", "MA"), der_tag_utf8_string},
        {CALVORN_BYTES("\x55\x04\x07"), field("L", "Burlington"), der_tag_utf8_string},
        {CALVORN_BYTES("\x55\x04\x0A"), field("O", csr_default_organization), der_tag_utf8_string},
        {oid_common_name, host_names.front(), der_tag_utf8_string},
        {CALVORN_BYTES("\x2A\x86\x48\x86\xF7\x0D\x01\x09\x01"), email,
         ascii(email) ? der_tag_ia5_string : der_tag_utf8_string},
    };
    str subject;
    for (const subject_row& row : rows) {
        if (!row.value.empty()) subject += rdn(row.type, row.tag, row.value);
    }
    str names;
    for (const str& host : host_names) names += der_tlv(0x82, host);
    str san = extension(oid_subject_alt_name, false, sequence(names));
    str request =
        sequence(oid(CALVORN_BYTES("\x2A\x86\x48\x86\xF7\x0D\x01\x09\x0E")) + der_tlv(der_tag_set, sequence(san)));
    // extension() adds no critical flag for false, so `san` is the Extension.
    str info = sequence(der_unsigned_integer(str()) + sequence(subject) +
                        rsa_public_key_info(key.rsa_n(), key.rsa_e()) + der_tlv(der_tag_context_0, request));
    rsa_key signer;
    signer.set_private(key.rsa_d(), key.rsa_e(), key.rsa_n(), key.rsa_p(), key.rsa_q());
    str signature = signer.sign(digest_info_sha256(sha256_raw(info)));
    // A failed signature gives an empty result instead of a request with an empty BIT STRING.
    if (signature.empty()) return str();
    return sequence(info + sha256_rsa_algorithm() + bit_string(signature));
}
