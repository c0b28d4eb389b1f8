// X.509 parsing against openssl: the fields of RSA and P-256 certificates
// made by "openssl req" read as "openssl x509" shows them; names, times, the
// DER reader's bounds and damaged certificates.
#include <gtest/gtest.h>

#include <ctime>

#include "certificate_util.h"
#include "core/split_join.h"
#include "crypto/certificate.h"
#include "crypto/der.h"

namespace {

// "notAfter=Jan  1 00:00:00 2060 GMT" to milliseconds since 1970.
int64_t openssl_date_ms(const std::string& line) {
    std::string text = line.substr(line.find('=') + 1);
    struct tm t = {};
    strptime(text.c_str(), "%b %d %H:%M:%S %Y GMT", &t);
    return static_cast<int64_t>(timegm(&t)) * 1000;
}

std::string field_line(const std::string& text, const std::string& key) {
    size_t at = text.find(key);
    if (at == std::string::npos) return std::string();
    size_t end = text.find('\n', at);
    return text.substr(at, end - at);
}

struct field_case {
    const char* name;
    const char* key_kind;  // make_key kind
};

class x509_fields : public ::testing::TestWithParam<field_case> {};

// Subject CN and OU, subjectAltName, serial, validity past 2050 and the
// public key read the same as openssl shows them.
TEST_P(x509_fields, match_openssl) {
    make_key("k.pem", GetParam().key_kind);
    openssl(
        "req -new -x509 -key k.pem -subj \"/CN=a.example.com/OU=Voice Unit/O=Example Org\" -days 12500 -sha256 "
        "-set_serial 0x00c0ffee0123456789 -addext \"subjectAltName=DNS:a.example.com,DNS:b.example.com,"
        "IP:192.0.2.7\" -out c.pem");
    str der = certificate_der("c.pem");
    x509_certificate c;
    ASSERT_TRUE(c.parse(der));

    std::string shown = openssl("x509 -in c.pem -noout -serial -startdate -enddate -subject -nameopt multiline");
    std::string serial = field_line(shown, "serial=").substr(7);
    EXPECT_EQ(to_std(hex_encode(strip_leading_zeros(c.serial), true)), serial);
    EXPECT_EQ(c.serial.at(0), 0) << "the sign byte of a serial with its top bit set is kept";
    EXPECT_EQ(asn1_time_to_ms(c.not_before_text), openssl_date_ms(field_line(shown, "notBefore=")));
    EXPECT_EQ(asn1_time_to_ms(c.not_after_text), openssl_date_ms(field_line(shown, "notAfter=")));
    EXPECT_EQ(c.not_after_text.length(), 15) << "past 2049 the time is a GeneralizedTime";
    EXPECT_GT(asn1_time_to_ms(c.not_after_text), int64_t{2524608000000}) << "after 2050";

    EXPECT_EQ(to_std(x509_name_cn_ou(c.subject)), "a.example.com#Voice Unit");
    EXPECT_EQ(to_std(x509_name_cn_ou(c.issuer)), "a.example.com#Voice Unit");
    ASSERT_EQ(c.names.size(), 4u);
    EXPECT_EQ(to_std(c.names[0]), "a.example.com");
    EXPECT_EQ(to_std(c.names[1]), "a.example.com");
    EXPECT_EQ(to_std(c.names[2]), "b.example.com");
    EXPECT_EQ(hex(c.names[3]), "c0000207") << "an iPAddress name is its raw bytes";
    std::string san = openssl("x509 -in c.pem -noout -ext subjectAltName");
    EXPECT_NE(san.find("DNS:a.example.com, DNS:b.example.com, IP Address:192.0.2.7"), std::string::npos) << san;

    if (std::string(GetParam().key_kind) == "p256") {
        EXPECT_TRUE(c.is_ec);
        EXPECT_EQ(hex(c.curve), "2a8648ce3d030107");
        std::string key = openssl("x509 -in c.pem -noout -pubkey | openssl pkey -pubin -noout -text");
        str point = openssl_text_bytes(key, "pub:");
        ASSERT_EQ(point.length(), 65);
        EXPECT_EQ(hex(c.ec_point), hex(point.mid(1)));
        EXPECT_TRUE(c.rsa_modulus.empty());
    } else {
        EXPECT_FALSE(c.is_ec);
        std::string modulus = openssl("x509 -in c.pem -noout -modulus");
        EXPECT_EQ("Modulus=" + to_std(hex_encode(c.rsa_modulus, true)) + "\n", modulus);
        EXPECT_EQ(hex(c.rsa_exponent), "010001");
        EXPECT_TRUE(c.curve.empty()) << "the RSA parameter is NULL, not an OID";
    }
    EXPECT_EQ(c.signature_algorithm, c.tbs_signature_algorithm);

    certificate record(str("domain"), der);
    EXPECT_EQ(to_std(join(record.names(), ' ')), to_std(join(c.names, ' ')));
    EXPECT_EQ(record.not_after(), asn1_time_to_ms(c.not_after_text));
    EXPECT_EQ(to_std(x509_first_name(der)), "a.example.com");
    EXPECT_EQ(to_std(x509_name_display(c.subject)), "Voice Unit") << "UTF8String: the last CN or OU";
}

INSTANTIATE_TEST_SUITE_P(keys, x509_fields,
                         ::testing::Values(field_case{"rsa2048", "rsa2048"}, field_case{"rsa4096", "rsa4096"},
                                           field_case{"p256", "p256"}),
                         [](const ::testing::TestParamInfo<field_case>& info) { return info.param.name; });

str make_certificate(const std::string& subject, const std::string& extra) {
    make_key("k.pem", "p256");
    openssl("req -new -x509 -key k.pem -subj \"" + subject + "\" -days 30 " + extra + " -out c.pem");
    return certificate_der("c.pem");
}

// The CN first, duplicates kept, then the names of a critical
// subjectAltName like those of a non-critical one.
TEST(x509_names, common_name_then_critical_alt_names) {
    str der = make_certificate("/CN=a.example.com",
                               "-addext \"subjectAltName=critical,DNS:a.example.com,DNS:b.example.com\"");
    x509_certificate c;
    ASSERT_TRUE(c.parse(der));
    EXPECT_EQ(to_std(join(c.names, ' ')), "a.example.com a.example.com b.example.com");
}

// A subject with an OU and no CN, and no SAN: the OU is the only name.
TEST(x509_names, unit_without_common_name) {
    str der = make_certificate("/O=Example/OU=first/OU=Only Unit", "");
    x509_certificate c;
    ASSERT_TRUE(c.parse(der));
    EXPECT_EQ(to_std(join(c.names, '|')), "Only Unit");
    EXPECT_EQ(to_std(x509_name_cn_ou(c.subject)), "first#Only Unit");
}

TEST(x509_names, cn_ou_and_display) {
    // CN x (PrintableString), OU y (UTF8String), CN z (UTF8String).
    auto rdn = [](const char* type, int tag, const char* value) {
        return der_tlv(der_tag_set,
                       der_tlv(der_tag_sequence, der_tlv(der_tag_oid, unhex(type)) + der_tlv(tag, str(value))));
    };
    str name = rdn("550403", der_tag_printable_string, "x") + rdn("55040b", der_tag_utf8_string, "y") +
               rdn("550403", der_tag_utf8_string, "z") + rdn("55040a", der_tag_utf8_string, "org");
    EXPECT_EQ(to_std(x509_name_cn_ou(name)), "x#y#z");
    EXPECT_EQ(to_std(x509_name_display(name)), "x") << "a PrintableString CN wins";
    str utf8_only = rdn("550403", der_tag_utf8_string, "z") + rdn("55040b", der_tag_utf8_string, "y");
    EXPECT_EQ(to_std(x509_name_display(utf8_only)), "y");
    EXPECT_EQ(to_std(x509_name_display(rdn("55040a", der_tag_utf8_string, "org"))), "");
    EXPECT_EQ(to_std(x509_first_name(str("garbage"))), "???");
}

struct time_case {
    const char* text;
    int64_t ms;
};

TEST(x509_time, conversions) {
    const time_case cases[] = {
        {"491231235959Z", 2524607999000},  // UTCTime below 50: 2049
        {"700101000000Z", 0},              // 1970-01-01
        {"500101000000Z", -631152000000},  // UTCTime 50 is 1950 (RFC 5280)
        {"201221013748Z", 1608514668000},
        {"21000101000000Z", 4102444800000},  // GeneralizedTime past 2099 keeps its value
        {"99991231235959Z", 253402300799000},
        {"20240229120000Z", 1709208000000},  // leap day
        {"20230229120000Z", 0},              // no such day
        {"201321013748Z", 0},                // month 13
        {"2012210137", 0},                   // too short
        {"20122101374aZ", 0},                // not a digit
        {"", 0},
    };
    for (const time_case& t : cases) EXPECT_EQ(asn1_time_to_ms(str(t.text)), t.ms) << t.text;
}

TEST(der, lengths_of_written_elements) {
    EXPECT_EQ(hex(der_tlv(4, str('a', 127)).left(2)), "047f");
    EXPECT_EQ(hex(der_tlv(4, str('a', 128)).left(3)), "048180");
    EXPECT_EQ(hex(der_tlv(4, str('a', 256)).left(4)), "04820100");
    EXPECT_EQ(hex(der_tlv(4, str('a', 70000)).left(5)), "0483011170");
    EXPECT_EQ(hex(der_unsigned_integer(unhex("0080"))), "02020080");
    EXPECT_EQ(hex(der_unsigned_integer(unhex("7f"))), "02017f");
    EXPECT_EQ(hex(der_unsigned_integer(str())), "020100");
}

TEST(der, tolerant_reader) {
    // Zero bytes before a tag are stepped over (a BIT STRING's content).
    str data = unhex("0000300302010500");
    str seq = der_read(der_tag_sequence, data);
    EXPECT_EQ(hex(seq), "020105");
    EXPECT_EQ(hex(data), "00");
    // Another tag leaves the data as it was.
    data = unhex("0201053000");
    EXPECT_TRUE(der_read(der_tag_sequence, data).empty());
    EXPECT_EQ(hex(data), "0201053000");
    // Asking for a UTCTime also reads a GeneralizedTime.
    data = unhex("180132");
    EXPECT_EQ(to_std(der_read(der_tag_utc_time, data)), "2");
    // A length past the end, an indefinite length and five length bytes
    // give nothing and empty the data.
    for (const char* bad : {"3005020105", "308002010500", "30850000000001ff", "3084ffffffff00"}) {
        data = unhex(bad);
        EXPECT_TRUE(der_read(der_tag_sequence, data).empty()) << bad;
        EXPECT_TRUE(data.empty()) << bad;
    }
    int tag = -1;
    str value;
    data = unhex("30");
    der_read_any(data, tag, value);
    EXPECT_EQ(tag, 0);
    EXPECT_TRUE(data.empty());
    data = unhex("0481820102");
    der_read_any(data, tag, value);
    EXPECT_EQ(tag, 0) << "a long-form length of 0x82 bytes does not fit";
}

// Every cut of a real certificate and every byte changed in its header
// parts: the parser gives all-empty fields and never reads outside.
TEST(x509_damaged, truncations_and_trailing_bytes) {
    str der = make_certificate("/CN=cut.example.com", "-addext \"subjectAltName=DNS:cut.example.com\"");
    x509_certificate c;
    ASSERT_TRUE(c.parse(der));
    for (int n = 0; n < der.length(); ++n) {
        x509_certificate cut;
        EXPECT_FALSE(cut.parse(der.left(n))) << n;
        EXPECT_TRUE(cut.names.empty() && cut.ec_point.empty() && cut.subject.empty()) << n;
    }
    EXPECT_FALSE(c.parse(der + str("\0", 1))) << "bytes after the certificate";
    for (int i = 0; i < 40 && i < der.length(); ++i) {
        str changed = der;
        changed.set_at(i, static_cast<uint8_t>(der.at(i) ^ 0x5a));
        x509_certificate d;
        d.parse(changed);  // must not crash; the result depends on the byte
    }
    certificate record(str("domain"), der.left(der.length() - 1));
    EXPECT_TRUE(record.names().empty());
    EXPECT_FALSE(record.chain_empty());
}

TEST(x509_constraints, ca_and_key_usage) {
    write_extension_config();
    make_root("ca", "p256", "/CN=Constraint CA");
    make_signed("leaf", "p256", "/CN=leaf", "ca", "leaf");
    make_signed("nosign", "p256", "/CN=nosign", "ca", "ca_without_cert_sign");
    x509_certificate ca, leaf, nosign;
    ASSERT_TRUE(ca.parse(certificate_der("ca.pem")));
    ASSERT_TRUE(leaf.parse(certificate_der("leaf.pem")));
    ASSERT_TRUE(nosign.parse(certificate_der("nosign.pem")));
    x509_constraints k;
    ASSERT_TRUE(x509_read_constraints(ca.extensions, k));
    EXPECT_TRUE(k.ca && k.key_cert_sign);
    ASSERT_TRUE(x509_read_constraints(leaf.extensions, k));
    EXPECT_FALSE(k.ca);
    ASSERT_TRUE(x509_read_constraints(nosign.extensions, k));
    EXPECT_TRUE(k.ca && !k.key_cert_sign);
    ASSERT_TRUE(x509_read_constraints(str(), k)) << "no extensions";
    EXPECT_FALSE(k.ca);
    EXPECT_TRUE(k.key_cert_sign);
}

}  // namespace
