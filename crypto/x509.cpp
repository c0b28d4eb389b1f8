// X.509: the strict parser of one DER certificate, the names it is valid
// for, the extensions that chain verification reads, and ASN.1 times.

#include "core/no_destroy.h"
#include "crypto/certificate.h"
#include "crypto/der.h"

namespace {

#define CALVORN_OIDS(X)                               \
    X(common_name, "\x55\x04\x03")                    \
    X(organizational_unit, "\x55\x04\x0B")            \
    X(subject_alt_name, "\x55\x1D\x11")               \
    X(basic_constraints, "\x55\x1D\x13")              \
    X(key_usage, "\x55\x1D\x0F")                      \
    X(ec_public_key, "\x2A\x86\x48\xCE\x3D\x02\x01")  \
    X(prime256v1, "\x2A\x86\x48\xCE\x3D\x03\x01\x07") \
    X(rsa_encryption, "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01")

struct oid_table {
#define CALVORN_BUILD_OID(name, bytes) str name{bytes, static_cast<int>(sizeof(bytes) - 1)};
    CALVORN_OIDS(CALVORN_BUILD_OID)
#undef CALVORN_BUILD_OID
};
no_destroy<oid_table> oids;

// commonName and organizationalUnitName values count only as one of these.
bool name_string_tag(int tag) {
    return tag == der_tag_utf8_string || tag == der_tag_printable_string || tag == der_tag_teletex_string;
}

// One attribute of a Name: the OID, the value's tag and the value.
struct name_attribute {
    str type;
    int tag = 0;
    str value;
};

// The attributes of a Name in order: of each RDN SET the first attribute
// only, or all of them with `every_attribute`.  Stops at the first malformed
// or empty RDN and after 64 RDNs.
std::vector<name_attribute> name_attributes(const str& name, bool every_attribute) {
    std::vector<name_attribute> out;
    der_reader rdns(name);
    for (int count = 0; count < 64 && rdns.peek_tag() == der_tag_set; ++count) {
        str set = rdns.take(der_tag_set);
        if (set.empty()) break;
        der_reader atvs(set);
        while (atvs.peek_tag() == der_tag_sequence) {
            der_reader atv(atvs.take(der_tag_sequence));
            name_attribute a;
            a.type = atv.take(der_tag_oid);
            if (!atv.take_any(a.tag, a.value) || !atv.ok()) break;
            out.push_back(a);
            if (!every_attribute) break;
        }
    }
    return out;
}

// Strips the unused-bits byte of a BIT STRING's content; false when it is
// missing or not zero (no key or signature has a partial byte).
bool whole_bytes(const str& bit_string, str& bytes) {
    if (bit_string.empty() || bit_string.at(0) != 0) return false;
    bytes = bit_string.mid(1);
    return true;
}

bool parse_public_key(const str& spki, x509_certificate& c) {
    der_reader key(spki);
    der_reader algorithm(key.take(der_tag_sequence));
    str bits = key.take(der_tag_bit_string);
    if (!key.at_end()) return false;
    c.key_algorithm = algorithm.take(der_tag_oid);
    if (!algorithm.ok()) return false;
    if (algorithm.peek_tag() == der_tag_oid) c.curve = algorithm.take(der_tag_oid);
    str content;
    if (c.key_algorithm == oid_ec_public_key) {
        c.is_ec = true;
        // Uncompressed point: 04, X, Y.  Compressed points are not used by
        // certificate authorities and leave the key empty.
        if (whole_bytes(bits, content) && content.at(0) == 4 && content.length() > 1) c.ec_point = content.mid(1);
        return true;
    }
    if (c.key_algorithm == oid_rsa_encryption) {
        if (!whole_bytes(bits, content)) return false;
        der_reader outer(content);
        der_reader rsa(outer.take(der_tag_sequence));
        str n = rsa.take(der_tag_integer);
        str e = rsa.take(der_tag_integer);
        if (!outer.at_end() || !rsa.at_end()) return false;
        c.rsa_modulus = strip_leading_zeros(n);
        c.rsa_exponent = strip_leading_zeros(e);
    }
    // Other key algorithms: the certificate parses, its key stays empty.
    return true;
}

bool parse_tbs(const str& tbs_content, x509_certificate& c) {
    der_reader tbs(tbs_content);
    bool present = false;
    str version = tbs.take_optional(der_tag_context_0, present);
    if (present) {
        der_reader v(version);
        v.take(der_tag_integer);
        if (!v.at_end()) return false;
    }
    c.serial = tbs.take(der_tag_integer);
    c.tbs_signature_algorithm = tbs.take(der_tag_sequence);
    c.issuer = tbs.take(der_tag_sequence);
    der_reader validity(tbs.take(der_tag_sequence));
    int tag = 0;
    if (!validity.take_any(tag, c.not_before_text) || (tag != der_tag_utc_time && tag != der_tag_generalized_time))
        return false;
    if (!validity.take_any(tag, c.not_after_text) || (tag != der_tag_utc_time && tag != der_tag_generalized_time))
        return false;
    if (!validity.at_end()) return false;
    c.subject = tbs.take(der_tag_sequence);
    str spki = tbs.take(der_tag_sequence);
    if (!tbs.ok() || !parse_public_key(spki, c)) return false;
    tbs.take_optional(0x81, present);  // issuerUniqueID
    tbs.take_optional(0x82, present);  // subjectUniqueID
    str extensions = tbs.take_optional(der_tag_context_3, present);
    if (present) {
        der_reader wrapper(extensions);
        c.extensions = wrapper.take(der_tag_sequence);
        if (!wrapper.at_end()) return false;
    }
    return tbs.at_end();
}

int days_from_civil(int64_t y, int m, int d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<int>(era * 146097 + doe - 719468);
}

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool digits(const str& text, int at, int count, int& value) {
    value = 0;
    for (int i = at; i < at + count; ++i) {
        int c = text.at(i);
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

}  // namespace

#define CALVORN_DEFINE_OID(name, bytes) const str& oid_##name = oids.value.name;
CALVORN_OIDS(CALVORN_DEFINE_OID)
#undef CALVORN_DEFINE_OID

bool x509_certificate::parse(const str& der) {
    *this = x509_certificate();
    bool ok = false;
    if (der.length() <= x509_max_der) {
        der_reader outer(der);
        str cert = outer.take(der_tag_sequence);
        der_reader parts(cert);
        tbs = parts.take_whole(der_tag_sequence);
        signature_algorithm = parts.take(der_tag_sequence);
        str bits = parts.take(der_tag_bit_string);
        signature = strip_leading_zeros(bits);
        if (outer.at_end() && parts.at_end() && bits.at(0) == 0) {
            der_reader whole(tbs);
            ok = parse_tbs(whole.take(der_tag_sequence), *this) && whole.at_end();
        }
    }
    if (!ok) {
        *this = x509_certificate();
        return false;
    }
    names = x509_names(subject, extensions);
    return true;
}

namespace {

// Appends the subjectAltName entries whose context tag is `tag` (every
// entry for 0) until the names reach x509_max_names.
void append_alt_names(const str& extensions, int tag, std::vector<str>& names) {
    der_reader list(extensions);
    while (list.peek_tag() == der_tag_sequence) {
        der_reader extension(list.take(der_tag_sequence));
        str id = extension.take(der_tag_oid);
        bool critical = false;
        extension.take_optional(der_tag_boolean, critical);
        str value = extension.take(der_tag_octet_string);
        if (!extension.at_end() || id != oid_subject_alt_name) continue;
        der_reader wrapper(value);
        der_reader general_names(wrapper.take(der_tag_sequence));
        int found = 0;
        str name;
        while (static_cast<int>(names.size()) < x509_max_names && general_names.take_any(found, name)) {
            if (tag == 0 || found == tag) names.push_back(name);
        }
    }
}

}  // namespace

std::vector<str> x509_names(const str& subject, const str& extensions) {
    std::vector<str> names;
    str unit;
    bool have_unit = false;
    for (const name_attribute& a : name_attributes(subject, false)) {
        if (!name_string_tag(a.tag)) continue;
        if (a.type == oid_common_name) {
            if (static_cast<int>(names.size()) < x509_max_names) names.push_back(a.value);
        } else if (a.type == oid_organizational_unit) {
            unit = a.value;
            have_unit = true;
        }
    }
    if (names.empty() && have_unit) names.push_back(unit);
    append_alt_names(extensions, 0, names);
    return names;
}

std::vector<str> x509_alt_names(const str& extensions, int tag) {
    std::vector<str> names;
    append_alt_names(extensions, tag, names);
    return names;
}

str x509_name_cn_ou(const str& name) {
    str out;
    bool first = true;
    for (const name_attribute& a : name_attributes(name, true)) {
        if (!name_string_tag(a.tag)) continue;
        if (a.type != oid_common_name && a.type != oid_organizational_unit) continue;
        if (!first) out.append('#');
        out += a.value;
        first = false;
    }
    return out;
}

str x509_name_display(const str& name) {
    str printable_cn;
    str other;
    for (const name_attribute& a : name_attributes(name, true)) {
        bool cn = a.type == oid_common_name;
        if (cn && a.tag == der_tag_printable_string) printable_cn = a.value;
        if ((cn && a.tag == der_tag_utf8_string) || (a.type == oid_organizational_unit && name_string_tag(a.tag)))
            other = a.value;
    }
    return printable_cn.empty() ? other : printable_cn;
}

str x509_first_name(const str& der) {
    x509_certificate c;
    c.parse(der);
    return c.names.empty() ? str("???") : c.names.front();
}

bool x509_read_constraints(const str& extensions, x509_constraints& out) {
    out = x509_constraints();
    der_reader list(extensions);
    bool seen_constraints = false, seen_usage = false;
    while (list.ok() && !list.at_end()) {
        der_reader extension(list.take(der_tag_sequence));
        str id = extension.take(der_tag_oid);
        bool present = false;
        extension.take_optional(der_tag_boolean, present);
        str value = extension.take(der_tag_octet_string);
        if (!extension.at_end()) return false;
        if (id == oid_basic_constraints) {
            // A second basicConstraints or keyUsage makes the certificate
            // ambiguous; RFC 5280 allows each extension once.
            if (seen_constraints) return false;
            seen_constraints = true;
            der_reader wrapper(value);
            der_reader fields(wrapper.take(der_tag_sequence));
            str ca = fields.take_optional(der_tag_boolean, present);
            if (!wrapper.at_end() || !fields.ok()) return false;
            out.ca = present && ca.length() == 1 && ca.at(0) != 0;
        } else if (id == oid_key_usage) {
            if (seen_usage) return false;
            seen_usage = true;
            der_reader wrapper(value);
            str bits = wrapper.take(der_tag_bit_string);
            if (!wrapper.at_end() || bits.empty()) return false;
            // Bit 5 of the named bit list, counted from the top bit of the
            // first byte after the unused-bits byte.
            out.key_cert_sign = (bits.at(1) & 0x04) != 0;
        }
    }
    return list.at_end();
}

bool asn1_time_parse(const str& text, int64_t& ms) {
    ms = 0;
    int year = 0, at = 0;
    if (text.length() == 15) {
        if (!digits(text, 0, 4, year)) return false;
        at = 4;
    } else {
        if (text.length() < 12 || !digits(text, 0, 2, year)) return false;
        // RFC 5280: UTCTime years 50 to 99 are 1950 to 1999.
        year += year < 50 ? 2000 : 1900;
        at = 2;
    }
    int month, day, hour, minute, second;
    if (!digits(text, at, 2, month) || !digits(text, at + 2, 2, day) || !digits(text, at + 4, 2, hour) ||
        !digits(text, at + 6, 2, minute) || !digits(text, at + 8, 2, second))
        return false;
    static const int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    int limit = month_days[month - 1] + (month == 2 && leap_year(year) ? 1 : 0);
    if (day > limit || hour > 23 || minute > 59 || second > 59) return false;
    int64_t days = days_from_civil(year, month, day);
    ms = ((days * 24 + hour) * 60 + minute) * 60 * 1000 + static_cast<int64_t>(second) * 1000;
    return true;
}

int64_t asn1_time_to_ms(const str& text) {
    int64_t ms = 0;
    return asn1_time_parse(text, ms) ? ms : 0;
}
