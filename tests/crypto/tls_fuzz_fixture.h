// The certificates of the TLS fuzz targets: fixed self-signed certificates
// for the test keys (tests/crypto/keys), installed once as the built-in
// defaults, so that a server session gets as far as its key exchange.
#pragma once

#include <cstdio>
#include <string>

#include "crypto/default_certificates.h"
#include "tests/test_sources.h"

inline str fuzz_key_text(const char* name) {
    std::string path = test_source_file(std::string("crypto/keys/") + name);
    str out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out += str(buffer, static_cast<int>(n));
    fclose(f);
    return out;
}

inline void install_fuzz_certificates() {
    static bool done = false;
    if (done) return;
    done = true;
    default_certificate_texts texts;
    texts.certificate = fuzz_key_text("fuzz_server.pem");
    texts.key = fuzz_key_text("leaf.key");
    texts.ec_certificate = fuzz_key_text("fuzz_ec.pem");
    texts.ec_key = fuzz_key_text("ec.key");
    if (!load_default_certificates(texts)) fprintf(stderr, "the fuzz certificates did not load\n");
}
