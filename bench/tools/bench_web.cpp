// The working directory of the static-file web benchmark
// (bench/http_static.py): a settings file that opens the web server on one
// HTTP and one HTTPS port of loopback and nothing else and keeps the
// process on the CPUs of a mask, and this installation's default
// certificates made ahead of the first start, so that the peer web server
// can present the same certificate: the chain and its key are also written
// as "bench-chain.pem" and "bench-key.pem" (mode 0600) into the directory.
// The loopback address is on the access list: the load generator opens
// connections faster than any browser, which the automatic blacklisting
// would otherwise punish.
// Rows are written through the table layer into the row files the server
// loads at start.
//
//   calvorn_bench_web DIR HTTP_PORT HTTPS_PORT CPU_MASK
//
// DIR must not exist yet: the tool refuses to write into an installation.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/tools/working_directory.h"
#include "core/clock.h"
#include "core/file.h"
#include "crypto/default_certificates.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: calvorn_bench_web DIR HTTP_PORT HTTPS_PORT CPU_MASK\n");
    return 2;
}

// One row of the certificate table as the first start writes it.
void add_certificate_row(const char* name, const str& pem, const str& key) {
    db_table& t = memory_table(table_id::certificates);
    int id = t.new_row(false);
    t.set(id, str("public"), pem, db_write::none);
    t.set(id, str("private"), key, db_write::none);
    t.set(id, str("type"), str(name), db_write::none);
    t.set(id, str("subject"), str(name), db_write::notify);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return usage();
    std::string dir = argv[1];
    for (int i = 2; i < 5; ++i)
        if (std::atoi(argv[i]) <= 0) return usage();
    if (!enter_new_working_directory(dir)) return 1;
    write_web_settings(argv[2], argv[3], argv[4]);
    init_settings();
    init_tables();
    default_certificate_texts texts = generate_default_certificates(now_ms());
    add_certificate_row("default", texts.certificate, texts.key);
    add_certificate_row("default_dsa", texts.ec_certificate, texts.ec_key);
    trust_loopback();
    if (!write_file_mode(texts.certificate, str("bench-chain.pem"), 0644) ||
        !write_file_mode(texts.key, str("bench-key.pem"), 0600)) {
        std::fprintf(stderr, "the certificate files were not written\n");
        return 1;
    }
    return 0;
}
