// Fuzz target: TLS records as a peer sends them.  The bytes go, in pieces
// of the sizes the input itself gives, to a new server session, and whole
// to a session keyed for one of the suites and versions (chosen by the first
// two bytes), so that the checks of protected records run on them.  Nothing
// may crash, loop, read outside its buffers or buffer more than one record.
#include <cstddef>
#include <cstdint>

#include "crypto/tls.h"
#include "crypto/tls_suites.h"
#include "tls_fuzz_fixture.h"

namespace {

const int suites[] = {0x0004, 0x0005, 0x002F, 0x0035, 0xC013, 0xC014, 0xC027, 0xC02F};
const char* const versions[] = {"\x03\x01", "\x03\x02", "\x03\x03"};

void keyed_receiver(const str& input) {
    if (input.length() < 2) return;
    tls s;
    s.version = str(versions[input.at(1) % 3], 2);
    s.cipher_suite = tls_suite_bytes(suites[input.at(0) % 8]);
    s.master_secret = str(static_cast<unsigned char>(7), 48);
    s.client_random = str(static_cast<unsigned char>(1), 32);
    s.server_random = str(static_cast<unsigned char>(2), 32);
    s.handshake_complete = true;
    s.expect = tls_expect::complete;
    s.install_read_keys();
    s.install_write_keys();
    s.receive(input.mid(2));
    s.send(str("answer"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    install_fuzz_certificates();
    str input(data, static_cast<int>(size));

    tls server;
    server.set_session_resumption(true);
    int at = 0;
    int piece = 1;
    while (at < input.length()) {
        piece = 1 + (input.at(at) * 7 + piece) % 4096;
        server.receive(input.substr(at, piece));
        server.send(str());
        if (server.input.length() > tls_max_record + 5) __builtin_trap();
        at += piece;
    }
    keyed_receiver(input);
    tls::session_cache_clear();
    return 0;
}
