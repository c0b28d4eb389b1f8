// Helpers of the certificate tests: keys, certificates and chains made by
// the openssl command in the test's temporary working directory.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "crypto/certificate.h"
#include "peer_util.h"
#include "tests/shared_files.h"

// Runs "openssl <args>" and expects success; gives its output (with errors).
inline std::string run_openssl(const std::string& args) {
    int status = 0;
    std::string out = run_command("openssl " + args + " 2>&1", &status);
    EXPECT_EQ(status, 0) << "openssl " << args << "\n" << out;
    return out;
}

// The key that a key-making command ("genrsa", "genpkey", "ecparam
// -genkey") writes to its "-out" file comes from the keys that the cases of
// this executable share (shared_files.h), one per command and output file:
// the k-th run of the same command in a case gets the k-th key, so that the
// keys of one case differ and openssl makes each only once per executable.
inline bool copy_shared_key(const std::string& args) {
    bool makes_key = args.rfind("genrsa ", 0) == 0 || args.rfind("genpkey ", 0) == 0 ||
                     (args.rfind("ecparam ", 0) == 0 && args.find(" -genkey") != std::string::npos);
    size_t out = args.find("-out ");
    if (!makes_key || out == std::string::npos) return false;
    std::string file = args.substr(out + 5, args.find(' ', out + 5) - out - 5);
    std::string command = args.substr(0, out) + "-out shared-key.pem" + args.substr(out + 5 + file.size());
    static std::map<std::string, int> made;
    std::string set = "key";
    for (char c : args + " " + std::to_string(++made[args]))
        set += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    use_shared_files(set, [&] { run_openssl(command); });
    std::rename("shared-key.pem", file.c_str());
    return true;
}

// Runs "openssl <args>" and expects success; gives its output (with
// errors).  A key-making command takes its key from the shared keys.
inline std::string openssl(const std::string& args) {
    if (copy_shared_key(args)) return std::string();
    return run_openssl(args);
}

inline str file_text(const std::string& name) { return to_str(read_file(name)); }

// The DER of the first certificate of a PEM file.
inline str certificate_der(const std::string& pem_file) {
    std::vector<str> blocks = pem_blocks(file_text(pem_file), str("BEGIN CERTIFICATE"), str("END CERTIFICATE"));
    EXPECT_FALSE(blocks.empty()) << pem_file;
    return blocks.empty() ? str() : blocks.front();
}

// Extension sections for "openssl x509 -req -extfile".
inline void write_extension_config() {
    write_peer_file("ext.cnf",
                    "[ca]\n"
                    "basicConstraints=critical,CA:TRUE\n"
                    "keyUsage=critical,keyCertSign,cRLSign\n"
                    "subjectKeyIdentifier=hash\n"
                    "[ca_without_cert_sign]\n"
                    "basicConstraints=critical,CA:TRUE\n"
                    "keyUsage=critical,digitalSignature\n"
                    "[leaf]\n"
                    "basicConstraints=CA:FALSE\n"
                    "keyUsage=digitalSignature,keyEncipherment\n"
                    "subjectAltName=DNS:leaf.example.com\n");
}

// "rsa2048", "rsa4096" (PKCS#8 as openssl 3 writes it) or "p256" (SEC1).
inline void make_key(const std::string& file, const std::string& kind) {
    if (kind == "p256")
        openssl("ecparam -name prime256v1 -genkey -noout -out " + file);
    else
        openssl("genrsa -out " + file + " " + kind.substr(3));
}

// A self-signed authority with the "ca" extensions.
inline void make_root(const std::string& name, const std::string& kind, const std::string& subject) {
    write_extension_config();
    make_key(name + ".key", kind);
    openssl("req -new -key " + name + ".key -subj \"" + subject + "\" -out " + name + ".csr");
    openssl("x509 -req -in " + name + ".csr -signkey " + name + ".key -days 7300 -sha256 -set_serial 1 -extfile " +
            "ext.cnf -extensions ca -out " + name + ".pem");
}

// A certificate for a new key, signed by the authority `ca` (files ca.pem
// and ca.key), with an extension section of ext.cnf and extra x509 options
// ("-sha256", "-md5", "-days 1"...).
inline void make_signed(const std::string& name, const std::string& kind, const std::string& subject,
                        const std::string& ca, const std::string& section, const std::string& options = "-sha256") {
    write_extension_config();
    make_key(name + ".key", kind);
    openssl("req -new -key " + name + ".key -subj \"" + subject + "\" -out " + name + ".csr");
    openssl("x509 -req -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca + ".key -set_serial 7 -days 3650 " +
            options + " -extfile ext.cnf -extensions " + section + " -out " + name + ".pem");
}
