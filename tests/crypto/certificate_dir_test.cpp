// The certificate file check of "certs": which files are read, how PEM
// blocks are collected, and what the DER walk reports for certificates made
// by openssl and for damaged ones.
#include "crypto/certificate_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "../log_capture.h"
#include "../run_command.h"
#include "core/encoding.h"
#include "core/file.h"

namespace {
std::string cert_text(const str& s) { return std::string(s.view()); }

// A real certificate (version 3) made by openssl, as PEM.
std::string openssl_certificate() {
    return run_command(
        "openssl req -x509 -newkey rsa:1024 -nodes -keyout /dev/null -subj '/C=DE/O=Test/CN=example' -days 1 "
        "2>/dev/null");
}

std::string pem_of(const std::string& der) {
    std::string b64 = cert_text(base64_encode(str(der.data(), static_cast<int>(der.size())), 16));
    return "-----BEGIN CERTIFICATE-----\n" + b64 + "\n-----END CERTIFICATE-----\n";
}

std::string der_of(const std::string& pem) {
    return cert_text(certificate_file_data(str(pem.data(), static_cast<int>(pem.size()))));
}

void put(const std::string& name, const std::string& text) {
    mkdir(certificate_dir_name, 0700);
    write_file(str(text.data(), static_cast<int>(text.size())), str(("certs/" + name).c_str()));
}

class certificate_dir_test : public testing::Test {
protected:
    log_capture log{log_category::webserver, 4};
    // A line of its own between cases, so that equal messages of two cases
    // are not folded into a repeat count; what follows it is the case's.
    std::string start_case() {
        static int n = 0;
        std::string marker = "case " + std::to_string(++n);
        log_add_message_global(log_category::webserver, 4, 0, str(marker.c_str()), str());
        return marker + "\n";
    }
    std::string since(const std::string& marker) {
        std::string all = log.text();
        size_t at = all.rfind(marker);
        return at == std::string::npos ? all : all.substr(at + marker.size());
    }
};
}  // namespace

TEST_F(certificate_dir_test, a_good_certificate_gives_no_message) {
    std::string pem = openssl_certificate();
    ASSERT_NE(pem.find("BEGIN CERTIFICATE"), std::string::npos);
    put("good.cer", pem);
    put("two.CER", pem + pem);
    read_certificate_dir();
    EXPECT_EQ(log.text(), "");
}

TEST_F(certificate_dir_test, a_truncated_certificate_is_reported_once_with_its_length) {
    std::string der = der_of(openssl_certificate());
    ASSERT_GT(der.size(), 300u);
    // The outer SEQUENCE claims more bytes than the file holds.
    unsigned outer = static_cast<unsigned char>(der[2]) << 8 | static_cast<unsigned char>(der[3]);
    put("cut.cer", pem_of(der.substr(0, der.size() - 40)));
    read_certificate_dir();
    EXPECT_EQ(log.text(), "Certificate: Cannot read " + std::to_string(outer) + " bytes of certificate\n");
}

TEST_F(certificate_dir_test, which_files_are_read) {
    std::string cut = pem_of(der_of(openssl_certificate()).substr(0, 100));
    struct file_case {
        const char* name;
        bool read;
    };
    const file_case cases[] = {{"a.cer", true}, {"b.CER", true}, {"c.Cer", true},
                               {"d.pem", false}, {"cer", false},  {"e.cer.bak", false}};
    for (const file_case& c : cases) {
        std::string marker = start_case();
        run_command("rm -rf certs");
        put(c.name, cut);
        read_certificate_dir();
        EXPECT_EQ(!since(marker).empty(), c.read) << c.name;
    }
}

TEST_F(certificate_dir_test, pem_blocks_and_markers) {
    std::string pem = openssl_certificate();
    std::string der = der_of(pem);
    std::string body = pem.substr(pem.find('\n') + 1);
    body = body.substr(0, body.find("-----END"));
    struct marker_case {
        std::string text;
        size_t bytes;
        const char* what;
    };
    const marker_case cases[] = {
        {pem + pem, der.size() * 2, "two blocks joined"},
        {"-----begin certificate-----\r\n" + body + "-----END CERTIFICATE-----\r\n", der.size(), "lower case, CR LF"},
        {"-----BEGIN PRIVATE KEY-----\n" + body + "-----END PRIVATE KEY-----\n", 0, "a key block"},
        {"-----BEGIN CERTIFICATE-----\n-----BEGIN PRIVATE KEY-----\n" + body + "-----END CERTIFICATE-----\n",
         der.size(), "a key marker inside changes nothing"},
        {body, 0, "no marker"},
        {"", 0, "empty"},
    };
    for (const marker_case& c : cases)
        EXPECT_EQ(der_of(c.text).size(), c.bytes) << c.what;
}

TEST_F(certificate_dir_test, der_elements) {
    struct element_case {
        std::string data;
        bool ok;
        int tag;
        size_t value;
        size_t rest;
        const char* message;
    };
    using namespace std::string_literals;
    const element_case cases[] = {
        {"\x30\x03\x02\x01\x05\x00"s, true, 0x30, 3, 1, ""},
        {"\x30\x81\x02\x01\x02"s, true, 0x30, 2, 0, ""},
        {"\x04\x82\x00\x01\x07"s, true, 0x04, 1, 0, ""},
        {"\x30"s, false, 0, 0, 0, "Certificate: Cannot read certificate\n"},
        {""s, false, 0, 0, 0, "Certificate: Cannot read certificate\n"},
        {"\x30\x05\x01"s, false, 0, 0, 0, "Certificate: Cannot read 5 bytes of certificate\n"},
        {"\x30\x84\xff\xff\xff\xff\x00"s, false, 0, 0, 0, "Certificate: Cannot read 4294967295 bytes of certificate\n"},
        // Five length bytes: no certificate has them, and the length would
        // not fit.
        {"\x30\x85\x01\x00\x00\x00\x00\x00"s, false, 0, 0, 0, "Certificate: Cannot read certificate\n"},
    };
    for (const element_case& c : cases) {
        std::string marker = start_case();
        str data(c.data.data(), static_cast<int>(c.data.size()));
        int tag = -1;
        str value("x");
        EXPECT_EQ(der_read_element(data, tag, value), c.ok) << c.message;
        EXPECT_EQ(tag, c.tag);
        EXPECT_EQ(static_cast<size_t>(value.length()), c.value);
        EXPECT_EQ(static_cast<size_t>(data.length()), c.rest);
        EXPECT_EQ(since(marker), c.message);
    }
}

TEST_F(certificate_dir_test, a_five_byte_length_in_a_file_is_refused) {
    std::string der("\x30\x85\x00\x00\x00\x00\x03\x02\x01\x05", 10);
    put("long.cer", pem_of(der));
    read_certificate_dir();
    EXPECT_EQ(log.text(), "Certificate: Cannot read certificate\n");
}

TEST_F(certificate_dir_test, a_single_byte_at_a_lower_level) {
    // SEQUENCE { SEQUENCE { 0x02 } }: level 2 reads a one-byte element.
    put("short.cer", pem_of(std::string("\x30\x03\x30\x01\x02", 5)));
    read_certificate_dir();
    EXPECT_EQ(log.text(), "Certificate: Cannot read certificate\n");
}
