// The certificate natives against Debian's openssl and python3-cryptography:
// requests that openssl verifies, key parts as openssl prints them,
// imports of matching and mismatched pairs into the store and the table,
// the validity of current, expired and wildcard certificates; and the
// address natives getIP and httpRepresentation.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

#include "../run_command.h"
#include "core/encoding.h"
#include "db/schema.h"
#include "net/net_settings.h"
#include "script_fixture.h"
#include "script_values.h"

namespace {

// Reads in binary mode to the end of the file. A file that can't be opened gives an empty string
// rather than an error, so a failed preparation step shows up later as an empty key or chain.
std::string file_text(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The hex digits of an `openssl rsa -text` section ("modulus:" ... up to
// the next line without leading blanks), leading zero bytes dropped.
std::string section_hex(const std::string& text, const std::string& label) {
    // The newline before the label ties the match to the start of a line, so a label inside other
    // text doesn't count. The "?" can't equal any hex text, so a missing section fails the
    // comparison.
    size_t at = text.find("\n" + label + ":");
    if (at == std::string::npos) return "?";
    std::string hex;
    // The search starts at at + 1 because at is the newline before the label; the first newline
    // found is thus the end of the label line. Lines are taken while they begin with a blank, and
    // the bounds test stops the loop when a newline is the last character.
    for (size_t line = text.find('\n', at + 1); line != std::string::npos && line + 1 < text.size() &&
                                                text[line + 1] == ' ';
         line = text.find('\n', line + 1))
        for (size_t i = line + 1; i < text.size() && text[i] != '\n'; ++i)
            if (std::isxdigit(static_cast<unsigned char>(text[i]))) hex += static_cast<char>(std::tolower(text[i]));
    while (hex.size() > 2 && hex.compare(0, 2, "00") == 0) hex.erase(0, 2);
    return hex;
}

class certificate_natives : public script_host {
protected:
    // The skip returns before the base fixture is set up, and gtest then doesn't run the test
    // body. The last call to lines() throws away what start-up logged.
    void SetUp() override {
        if (run_command("openssl version 2>/dev/null").empty()) GTEST_SKIP() << "openssl is not installed";
        script_host::SetUp();
        js_init();
        lines();
    }
    // The last argument makes the global a script string, not a Uint8Array, so the PEM text
    // reaches the natives as text.
    static void put_file(const char* global, const char* file) { put_global(global, file_text(file), true); }
    // Gives bytes in the same form as section_hex: lower case, without leading zero bytes. Bytes
    // 00 c1 become "c1", while 01 00 01 stay "010001". A result that isn't bytes is returned
    // unchanged, prefix included, so the failure message shows what the script really gave.
    static std::string hex_of(const std::string& expression) {
        std::string bytes = result_of(expression);
        if (bytes.compare(0, 2, "b:") != 0) return bytes;
        str text = hex_encode(str(bytes.data() + 2, static_cast<int>(bytes.size() - 2)), false);
        std::string hex(text.view());
        for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        while (hex.size() > 2 && hex.compare(0, 2, "00") == 0) hex.erase(0, 2);
        return hex;
    }
};

// Makes a key with openssl, lets the native sign a request with it, and hands the request back to
// openssl to check. The same key is then taken apart by parseKey and by openssl, and the parts are
// compared.
TEST_F(certificate_natives, requests_and_key_parts_match_openssl) {
    ASSERT_EQ(system("openssl genrsa -traditional -out key.pem 2048 2>/dev/null"), 0);
    put_file("key", "key.pem");
    // The first name is expected to become the common name as well, and all three to appear as
    // alternative names, as the checks below show.
    std::string der = result_of("system.generateCsr(['a.example', 'b.example', 'c.example'], {O: 'Test Org'}, key)");
    // Ends the test unless the result is bytes, because the next step strips the two-character
    // prefix and writes the rest as DER.
    ASSERT_EQ(der.compare(0, 2, "b:"), 0) << der;
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before openssl opens it.
    std::ofstream("csr.der", std::ios::binary) << der.substr(2);
    int status = -1;
    // Standard error is merged in so that the verification line is found whichever stream openssl
    // prints it on.
    std::string shown = run_command("openssl req -inform DER -in csr.der -verify -noout -text 2>&1", &status);
    EXPECT_EQ(status, 0) << shown;
    EXPECT_NE(shown.find("verify OK"), std::string::npos) << shown;
    EXPECT_NE(shown.find("DNS:a.example, DNS:b.example, DNS:c.example"), std::string::npos) << shown;
    EXPECT_NE(shown.find("O = Test Org, CN = a.example"), std::string::npos) << shown;
    // Only O was passed in, so the country comes from the native itself, whereas a state must not
    // appear unasked.
    EXPECT_NE(shown.find("C = US"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("ST ="), std::string::npos) << "no built-in state: " << shown;
    // An empty name list and an unusable key both give an empty result, not an exception.
    EXPECT_EQ(result_of("system.generateCsr([], {}, key).length"), "=0");
    EXPECT_EQ(result_of("system.generateCsr(['a.example'], {}, 'no key').length"), "=0");

    std::string text = run_command("openssl rsa -in key.pem -noout -text 2>/dev/null");
    struct part_case {
        const char* member;
        const char* section;
    } parts[] = {{"n", "modulus"}, {"d", "privateExponent"}, {"p", "prime1"}, {"q", "prime2"}};
    // The variable is a script global and stays for the later expressions, so the key is parsed
    // once.
    result_of("var parts = system.parseKey(key)");
    for (const part_case& c : parts)
        EXPECT_EQ(hex_of(std::string("parts.") + c.member), section_hex(text, c.section)) << c.member;
    // 65537 is 0x010001. Its first byte is 01, so the trimming of zero bytes leaves it whole.
    EXPECT_EQ(hex_of("parts.e"), "010001");
    // Object.keys gives the names in the order they were added, so this fixes that order too.
    EXPECT_EQ(result_of("Object.keys(parts).join()"), "s:e,d,p,q,n");
    // Text without a key still gives an object, whose parts can be read and are empty.
    EXPECT_EQ(result_of("system.parseKey('nothing').n.length"), "=0");
}

TEST_F(certificate_natives, imports_lookups_and_deletions) {
    // The commands are joined with &&, so any failure makes the status nonzero. The lifetimes of 2
    // and 30 days set the ranges checked below, and other.key belongs to neither certificate.
    ASSERT_EQ(system("openssl req -x509 -newkey rsa:2048 -nodes -keyout pair.key -out pair.pem -days 2 "
                     "-subj /CN=pair.example 2>/dev/null && "
                     "openssl req -x509 -newkey rsa:2048 -nodes -keyout wild.key -out wild.pem -days 30 "
                     "-subj '/CN=*.wild.example' 2>/dev/null && "
                     "openssl genrsa -out other.key 2048 2>/dev/null"),
              0);
    put_file("chain", "pair.pem");
    put_file("pairKey", "pair.key");
    put_file("otherKey", "other.key");
    db_table& rows = memory_table(table_id::certificates);
    // Counts are compared with this starting value, so rows already in the table don't matter.
    uint32_t before = rows.size();
    // A key that doesn't belong to the chain, or none at all, is refused before anything reaches
    // the table.
    EXPECT_EQ(result_of("system.importCertificate(chain, otherKey, 'domain')"), "=false");
    EXPECT_EQ(result_of("system.importCertificate(chain, '', 'domain')"), "=false");
    EXPECT_EQ(rows.size(), before);
    EXPECT_EQ(result_of("system.importCertificate(chain, pairKey, 'domain')"), "=true");
    EXPECT_EQ(result_of("system.importCertificate(chain, pairKey, 'domain')"), "=true");
    EXPECT_EQ(rows.size(), before + 1) << "the same subject and type: one row";
    int32_t row = rows.find2(str("subject"), str("pair.example"), str("type"), str("domain"));
    ASSERT_NE(row, 0);
    EXPECT_EQ(std::string(rows.get(row, str("private")).view()), file_text("pair.key"));
    // The type is part of what identifies a row: the same certificate under another type gets a
    // second row.
    EXPECT_EQ(result_of("system.importCertificate(chain, pairKey, 'other')"), "=true");
    EXPECT_EQ(rows.size(), before + 2);
    EXPECT_EQ(result_of("system.hasCertificate('domain', 'pair.example')"), "=true");
    // The result reads like "=172790", so the number starts after the first character. Two days
    // are 172800 seconds; the lower bound of one day leaves ample room for a slow run.
    std::string left = result_of("system.certificateValidity('pair.example', '')");
    int seconds = std::atoi(left.c_str() + 1);
    EXPECT_GT(seconds, 86400) << left;
    EXPECT_LE(seconds, 2 * 86400) << left;

    put_file("wildChain", "wild.pem");
    put_file("wildKey", "wild.key");
    EXPECT_EQ(result_of("system.importCertificate(wildChain, wildKey, 'domain')"), "=true");
    // The name matches the certificate for *.wild.example. It was issued for 30 days, so more than
    // 20 days must remain.
    EXPECT_GT(std::atoi(result_of("system.certificateValidity('www.wild.example', 'domain')").c_str() + 1), 20 * 86400);
    EXPECT_EQ(result_of("system.certificateValidity('nothing.example', '')"), "=0");

    // A failed import prints nothing, which leads to the failure below. That failure isn't fatal,
    // so the deletion checks still run.
    if (run_command("python3 -c 'import cryptography; print(1)' 2>/dev/null") == "1\n") {
        std::ofstream("expired.py")
            << "import datetime\n"
               "from cryptography import x509\n"
               "from cryptography.x509.oid import NameOID\n"
               "from cryptography.hazmat.primitives import hashes, serialization\n"
               "from cryptography.hazmat.primitives.asymmetric import rsa\n"
               "key = rsa.generate_private_key(public_exponent=65537, key_size=2048)\n"
               "name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, 'old.example')])\n"
               "now = datetime.datetime.now(datetime.timezone.utc)\n"
               "cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())\n"
               "        .serial_number(7).not_valid_before(now - datetime.timedelta(days=10))\n"
               "        .not_valid_after(now - datetime.timedelta(days=1)).sign(key, hashes.SHA256()))\n"
               "open('old.pem', 'wb').write(cert.public_bytes(serialization.Encoding.PEM))\n"
               "open('old.key', 'wb').write(key.private_bytes(serialization.Encoding.PEM,\n"
               "    serialization.PrivateFormat.TraditionalOpenSSL, serialization.NoEncryption()))\n";
        ASSERT_EQ(system("python3 expired.py"), 0);
        put_file("oldChain", "old.pem");
        put_file("oldKey", "old.key");
        // Expiry doesn't prevent the import or the lookup. Only the validity tells: it is 0, not a
        // negative number, for a certificate that ended a day ago.
        EXPECT_EQ(result_of("system.importCertificate(oldChain, oldKey, 'domain')"), "=true");
        EXPECT_EQ(result_of("system.hasCertificate('domain', 'old.example')"), "=true");
        EXPECT_EQ(result_of("system.certificateValidity('old.example', 'domain')"), "=0");
    } else {
        ADD_FAILURE() << "python3-cryptography is not installed";
    }

    // Deletes by type and subject together; the row of type 'other' with the same subject must
    // survive.
    result_of("system.deleteCertificate('domain', 'pair.example')");
    EXPECT_EQ(result_of("system.hasCertificate('domain', 'pair.example')"), "=false");
    EXPECT_EQ(rows.find2(str("subject"), str("pair.example"), str("type"), str("domain")), 0);
    EXPECT_NE(rows.find2(str("subject"), str("pair.example"), str("type"), str("other")), 0);
    // Only the type is checked, since the value depends on what is installed.
    EXPECT_EQ(result_of("typeof system.defaultCertificate()"), "s:boolean");
}

TEST_F(certificate_natives, local_addresses_and_web_representation) {
    EXPECT_EQ(result_of("system.getIP('127.0.0.1')"), "s:127.0.0.1");
    // An IPv6 address comes back in brackets, an IPv4 address as it was given.
    EXPECT_EQ(result_of("system.getIP('::1')"), "s:[::1]");
    set_net_setting_reader(ctrl_read_registry);  // the ports
    // Port 0 stands for a service that is off: the representation must then lack the property
    // altogether, not carry a zero.
    ctrl_write_setting(setting_ip_http_port, str("0"));
    ctrl_write_setting(setting_ip_https_port, str("443"));
    result_of("var web = system.httpRepresentation(0)");
    EXPECT_EQ(result_of("'http-port' in web"), "=false");
    EXPECT_EQ(result_of("web['https-port']"), "=443");
    EXPECT_EQ(result_of("typeof web.scheme + typeof web.address + typeof web.port"), "s:stringstringstring");
    ctrl_write_setting(setting_ip_http_port, str("8080"));
    // The argument may be a host name as well as a number, and a changed port setting counts at
    // the next call.
    EXPECT_EQ(result_of("system.httpRepresentation('localhost')['http-port']"), "=8080");
    // The reader is process-wide, so it is cleared for later tests. The checks above are EXPECTs,
    // which let control reach this line even when one fails.
    set_net_setting_reader(nullptr);
}

}  // namespace
