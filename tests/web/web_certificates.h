// Certificates for the web server's TLS tests, made by openssl from the
// test keys of tests/crypto/keys once per test executable (tests/
// shared_files.h): a root "Test Root" (root.pem, for the peers' trust) and
// a leaf for localhost and 127.0.0.1 under it, installed as the system's
// built-in default with a P-256 certificate beside it.  They protect
// nothing but the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../run_command.h"
#include "../shared_files.h"
#include "../test_sources.h"
#include "core/file.h"
#include "crypto/default_certificates.h"

inline void web_test_openssl(const std::string& args) {
    int status = 0;
    std::string out = run_command("openssl " + args + " 2>&1", &status);
    EXPECT_EQ(status, 0) << "openssl " << args << "\n" << out;
}

inline void make_web_test_certificates() {
    const std::string keys = test_source_file("crypto/keys/");
    ASSERT_TRUE(write_file(str("[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                               "[leaf]\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                               "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n"
                               "[ec]\nbasicConstraints=CA:TRUE\n"),
                           str("web.cnf")));
    web_test_openssl("req -new -x509 -key " + keys + "root.key -subj /CN=Test\\ Root -days 3650 -sha256 -set_serial 1 "
                     "-config web.cnf -extensions ca -out root.pem");
    web_test_openssl("req -new -key " + keys + "leaf.key -subj /CN=localhost -out leaf.csr");
    web_test_openssl("x509 -req -in leaf.csr -CA root.pem -CAkey " + keys +
                     "root.key -set_serial 9 -days 365 -sha256 -extfile web.cnf -extensions leaf -out leaf.pem");
    web_test_openssl("req -new -x509 -key " + keys + "ec.key -subj /CN=WebRTC -days 365 -sha256 -set_serial 3 "
                     "-config web.cnf -extensions ec -out ec.pem");
    write_file(read_file(str((keys + "leaf.key").c_str()), true), str("leaf.key"));
    write_file(read_file(str((keys + "ec.key").c_str()), true), str("ec.key"));
}

inline void install_web_test_certificates() {
    use_shared_files("web-certificates", make_web_test_certificates);
    default_certificate_texts texts;
    texts.certificate = read_file(str("leaf.pem"), true) + read_file(str("root.pem"), true);
    texts.key = read_file(str("leaf.key"), true);
    texts.ec_certificate = read_file(str("ec.pem"), true);
    texts.ec_key = read_file(str("ec.key"), true);
    ASSERT_TRUE(load_default_certificates(texts));
}
