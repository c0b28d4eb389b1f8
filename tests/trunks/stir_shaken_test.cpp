// Signing the caller identity of trunk calls, over P-256 keys that openssl
// makes for the case: which certificate signs, the expiry warning on the
// hand-set wall clock, the numbers and the certificate URL in the
// PASSporT, the failures that leave a call unsigned with one log line, and
// signatures that python3-cryptography verifies byte for byte.
#include "trunks/stir_shaken.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "../run_command.h"
#include "core/encoding.h"
#include "core/setting_list.h"
#include "crypto/certificate.h"
#include "crypto/der.h"
#include "crypto/digest.h"
#include "crypto/p256.h"
#include "system/registry.h"
#include "trunk_call_world.h"

namespace {

using namespace trunk_call_world;

constexpr int32_t domain = 1, signing_trunk = 5;
const char* const request_uri = "sip:030123456@carrier.test;user=phone";
const char* const from = "\"Ann\" <sip:+4930201@carrier.test>;tag=1";

// A P-256 certificate of pbx.example valid for a year, its key as PKCS#8 and
// as SEC1, and an RSA certificate with its key; made once for the file (in
// the working directory of the case that asks first: read from memory).
struct key_files {
    std::string cert, key, sec1_key, rsa_cert, rsa_key;
};
const key_files& keys() {
    static key_files k = [] {
        run_command("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ss.key -out ss.crt "
                    "-days 365 -subj /CN=pbx.example 2>/dev/null && openssl ec -in ss.key -out ss-sec1.key 2>/dev/null "
                    "&& openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa.key -out rsa.crt -days 365 "
                    "-subj /CN=pbx.example 2>/dev/null");
        return key_files{run_command("cat ss.crt"), run_command("cat ss.key"), run_command("cat ss-sec1.key"),
                         run_command("cat rsa.crt"), run_command("cat rsa.key")};
    }();
    return k;
}

int64_t not_after_ms() {
    certificate c;
    c.read_pem(str("ss-domain"), str(keys().cert.c_str()), str());
    return c.not_after();
}

int add_certificate(const char* subject, const char* type, const std::string& pub, const std::string& key,
                    const char* url = "") {
    int row = table(table_id::certificates).new_row(false);
    set_cells(table(table_id::certificates), row,
              {{"subject", subject}, {"type", type}, {"public", pub.c_str()}, {"private", key.c_str()}, {"url", url}});
    return row;
}

struct signed_call {
    std::string identity;
    int64_t issue_time = 0;
    std::string header, claims, signature;  // decoded header and claims; the encoded signature
    std::string log;
};

struct stir_shaken_fixture : testing::Test {
    void SetUp() override {
        ASSERT_NE(keys().cert.find("BEGIN CERTIFICATE"), std::string::npos) << "openssl made no certificate";
        init_tables();
        reset_registry_for_test();
        install_berlin_numbering();
        hand_wall_ms = 0;
        ctrl_write_registry(setting_provision_domain_name, str("true"), false);
        ctrl_write_registry(setting_http_tls_web, str("true"), false);
        set_cells(table(table_id::domains), domain, {{"name", "pbx.example"}});
        set_cells(table(table_id::domains), 2, {{"name", "other.example"}});
        set_cells(table(table_id::trunks), signing_trunk, {{"name", "carrier"}, {"domain", "1"}});
    }
    void TearDown() override { hand_wall_ms = 0; }

    static signed_call sign(const char* ruri = request_uri, const char* from_header = from) {
        log_capture log(log_category::trunk, 9);
        signed_call out;
        str identity;
        stir_shaken_identity(domain, signing_trunk, str(ruri), str(from_header), identity, out.issue_time);
        out.identity = text(identity);
        out.log = log.text();
        str token = identity.field(0, ';');
        out.header = text(base64url_decode(token.field(0, '.')));
        out.claims = text(base64url_decode(token.field(1, '.')));
        out.signature = text(token.field(2, '.'));
        return out;
    }
};

std::string claims_of(const std::string& dest, int64_t iat, const std::string& orig, const std::string& origid) {
    return "{\"attest\":\"A\",\"dest\":{\"tn\":[\"" + dest + "\"]},\"iat\":" + std::to_string(iat) +
           ",\"orig\":{\"tn\":\"" + orig + "\"},\"origid\":\"" + origid + "\"}";
}
std::string origid_of(const signed_call& c) {
    size_t at = c.claims.find("\"origid\":\"");
    return at == std::string::npos ? "" : c.claims.substr(at + 10, 36);
}

}  // namespace

// The domain's own "ss-domain" certificate beats an "ss-default" row; a
// domain without one signs with the first "ss-default" row; a row's own
// URL replaces the domain's certificate path.
TEST_F(stir_shaken_fixture, the_domains_certificate_comes_first_then_the_default) {
    struct choice_case {
        const char* why;
        std::vector<std::pair<const char*, const char*>> rows;  // subject, type
        const char* url;                                        // of every row
        int signing_row;                                        // 1-based index into rows
    };
    const choice_case cases[] = {
        {"own beats default", {{"", "ss-default"}, {"pbx.example", "ss-domain"}}, "", 2},
        {"another domain's is not taken", {{"other.example", "ss-domain"}, {"", "ss-default"}, {"", "ss-default"}}, "",
         2},
        {"the row's own url", {{"pbx.example", "ss-domain"}}, "https://certs.example/ss.pem", 1},
    };
    for (const choice_case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        std::vector<int> ids;
        for (auto [subject, type] : c.rows) ids.push_back(add_certificate(subject, type, keys().cert, keys().key, c.url));
        const signed_call s = sign();
        const std::string x5u =
            *c.url ? c.url : "https://pbx.example/rest/system/certs?id=" + std::to_string(ids[c.signing_row - 1]);
        EXPECT_EQ(s.header, "{\"alg\":\"ES256\",\"ppt\":\"shaken\",\"typ\":\"passport\",\"x5u\":\"" + x5u + "\"}");
        EXPECT_NE(s.identity.find(";info=<" + x5u + ">;alg=ES256;ppt=shaken"), std::string::npos) << s.identity;
        EXPECT_EQ(s.log, "");
    }
}

// Numbers are global and without "+": a From user with "+" loses it, a
// national or international number is made global, a short extension
// stays; the issue time is the wall clock's second.
TEST_F(stir_shaken_fixture, the_claims_carry_global_numbers_without_plus) {
    add_certificate("pbx.example", "ss-domain", keys().cert, keys().key);
    hand_wall_ms = 1'800'000'000'999;
    struct number_case {
        const char *ruri, *from, *dest, *orig;
    };
    const number_case cases[] = {
        {"sip:030123456@carrier.test;user=phone", "<sip:+4930201@carrier.test>", "4930123456", "4930201"},
        {"sip:0301234567@carrier.test", "\"Ann\" <sip:030201201@pbx.example>;tag=9", "49301234567", "4930201201"},
        {"sip:+15551234567@carrier.test", "<sip:40@pbx.example>", "15551234567", "40"},
    };
    for (const number_case& c : cases) {
        SCOPED_TRACE(c.ruri);
        const signed_call s = sign(c.ruri, c.from);
        EXPECT_EQ(s.issue_time, 1'800'000'000);
        EXPECT_EQ(s.claims, claims_of(c.dest, 1'800'000'000, c.orig, origid_of(s)));
    }
}

// Days left are whole days truncated towards zero: 28 sign quietly, one
// second less is 27 and warns, two days after the end warns -2 and still
// signs.
TEST_F(stir_shaken_fixture, an_expiring_certificate_warns_on_every_call_and_still_signs) {
    add_certificate("pbx.example", "ss-domain", keys().cert, keys().key);
    const int64_t end = not_after_ms(), day = 86'400'000;
    ASSERT_GT(end, 0);
    struct expiry_case {
        int64_t now;
        const char* log;
    };
    const expiry_case cases[] = {
        {end - 28 * day, ""},
        {end - 28 * day + 1000, "STIR/SHAKEN Certificate for pbx.example will expire in 27 days\n"},
        {end - 1000, "STIR/SHAKEN Certificate for pbx.example will expire in 0 days\n"},
        {end + 2 * day + 1000, "STIR/SHAKEN Certificate for pbx.example will expire in -2 days\n"},
    };
    for (const expiry_case& c : cases) {
        SCOPED_TRACE(c.log);
        hand_wall_ms = static_cast<uint64_t>(c.now);
        const signed_call s = sign();
        EXPECT_EQ(s.log, c.log);
        EXPECT_FALSE(s.identity.empty());
    }
}

// Each failure leaves both outputs as they were and logs one line.
TEST_F(stir_shaken_fixture, a_call_that_cannot_be_signed_goes_on_with_one_log_line) {
    struct failure_case {
        const char* why;
        void (*rows)();
        const char* log;
    };
    // Two equal lines in a row would be folded into "Last message repeated".
    const failure_case cases[] = {
        {"a key of another certificate", [] { add_certificate("pbx.example", "ss-domain", keys().rsa_cert, keys().key); },
         "Certificate for STIR/SHAKEN has no P-256 private key\n"},
        {"no certificate", [] { add_certificate("other.example", "ss-domain", keys().cert, keys().key); },
         "No certificate found for STIR/SHAKEN\n"},
        {"no host for the domain, even with a url",
         [] {
             add_certificate("pbx.example", "ss-domain", keys().cert, keys().key, "https://certs.example/a");
             ctrl_write_registry(setting_provision_domain_name, str("false"), false);
         },
         "Cannot generate certificate path for STIR/SHAKEN certificate\n"},
        {"no certificate in the chain", [] { add_certificate("pbx.example", "ss-domain", "", keys().key); },
         "Certificate for STIR/SHAKEN missing\n"},
        {"an RSA key", [] { add_certificate("pbx.example", "ss-domain", keys().rsa_cert, keys().rsa_key); },
         "Certificate for STIR/SHAKEN has no P-256 private key\n"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        c.rows();
        log_capture log(log_category::trunk, 9);
        str identity("untouched");
        int64_t issued = 7;
        stir_shaken_identity(domain, signing_trunk, str(request_uri), str(from), identity, issued);
        EXPECT_EQ(text(identity), "untouched");
        EXPECT_EQ(issued, 7);
        EXPECT_EQ(log.text(), c.log);
    }
}

// The origid is the same on every call with the same key; it is taken
// from the key's ECPrivateKey DER as the PEM holds it, bare (SEC1) or inside
// PKCS#8.  python3-cryptography checks the token byte for byte, its origid
// from the key file and the signature with the certificate's public key.
TEST_F(stir_shaken_fixture, python_cryptography_verifies_the_token) {
    struct key_case {
        const char* file;
        const std::string& pem;
    };
    const key_case cases[] = {{"ss.key", keys().key}, {"ss-sec1.key", keys().sec1_key}};
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.file);
        SetUp();
        const int row = add_certificate("pbx.example", "ss-domain", keys().cert, c.pem);
        const signed_call first = sign(), second = sign();
        EXPECT_EQ(origid_of(first), origid_of(second));
        EXPECT_NE(first.signature, second.signature) << "a fresh nonce for every signature";
        std::ofstream("identity.txt") << first.identity;
        // The key files were made in the working directory of the first
        // case that asked for them.
        std::ofstream("ss.crt") << keys().cert;
        std::ofstream(c.file) << c.pem;
        int status = -1;
        const std::string out =
            run_command(std::string(debian_python3) + " " + CALVORN_TEST_SOURCES + "/trunks/passport_check.py " +
                            "identity.txt ss.crt " + c.file + " 4930201 4930123456 " +
                            "'https://pbx.example/rest/system/certs?id=" + std::to_string(row) + "' 2>&1",
                        &status);
        EXPECT_EQ(status, 0) << out << first.identity;
    }
}

// ES256 writes r and s at 32 bytes each whatever their value, so every
// signature is 86 characters, and each verifies; about one signature in 64
// has an r or s with a leading zero byte, which a minimal form would drop.
TEST_F(stir_shaken_fixture, every_signature_is_64_bytes_and_verifies) {
    certificate signer;
    ASSERT_TRUE(signer.read_pem(str("ss-domain"), str(keys().cert.c_str()), str(keys().key.c_str())));
    const str public_point = str(static_cast<unsigned char>(4), 1) + signer.ec_point();
    int leading_zero = 0;
    for (int n = 0; n < 512; ++n) {
        str identity = sign_passport(str("4930201"), str("4930123456"), str("https://pbx.example/x"), 1'800'000'000 + n,
                                     signer, str("00000000-0000-4000-8000-000000000000"));
        str token = identity.field(0, ';');
        str encoded = token.field(2, '.');
        ASSERT_EQ(encoded.length(), 86) << text(identity);
        str raw = base64url_decode(encoded);
        ASSERT_EQ(raw.length(), 64);
        leading_zero += raw.at(0) == 0 || raw.at(32) == 0;
        str input = token.field(0, '.') + str(".") + token.field(1, '.');
        str der = der_tlv(der_tag_sequence, der_unsigned_integer(raw.left(32)) + der_unsigned_integer(raw.mid(32)));
        ec_key verifier;
        EXPECT_TRUE(verifier.verify(public_point, sha256_raw(input), der)) << n;
    }
    RecordProperty("signatures_with_a_leading_zero_byte", leading_zero);
}
