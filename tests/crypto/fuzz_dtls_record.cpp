// Fuzz target: DTLS datagrams as a peer sends them.  The input is cut into
// datagrams by two-byte lengths and fed to a new DTLS server, to a client
// that sent its hello, and to a session keyed for epoch 1 (suite and version
// chosen by the first two bytes); the whole input also goes straight to the
// fragment reader of a server.  Nothing may crash, loop, read outside its
// buffers or keep more than one message being reassembled.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/tls.h"
#include "crypto/tls_suites.h"
#include "tls_fuzz_fixture.h"

namespace {

std::vector<str> datagrams_of(const str& input) {
    std::vector<str> out;
    int at = 0;
    while (at + 2 <= input.length()) {
        int length = (input.at(at) << 8 | input.at(at + 1)) % 2048;
        out.push_back(input.substr(at + 2, length));
        at += 2 + length;
    }
    return out;
}

void feed(tls& s, const std::vector<str>& datagrams) {
    for (const str& d : datagrams) {
        s.receive_dtls(d);
        s.dtls_flight();
        if (s.reassembly.length() > 12 + dtls_max_handshake) __builtin_trap();
        if (static_cast<int>(s.flight.size()) > dtls_max_flight_records) __builtin_trap();
    }
}

const int suites[] = {0x002F, 0x0035, 0xC009, 0xC00A, 0xC013, 0xC014, 0xC027, 0xC02F};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    install_fuzz_certificates();
    str input(data, static_cast<int>(size));
    std::vector<str> datagrams = datagrams_of(input);

    tls server;
    server.start_dtls(false);
    feed(server, datagrams);

    tls client;
    client.start_dtls(true);
    client.dtls_flight();
    feed(client, datagrams);

    if (input.length() >= 2) {
        tls keyed;
        keyed.dtls = true;
        keyed.version = input.at(1) % 2 ? str("\xFE\xFD", 2) : str("\xFE\xFF", 2);
        keyed.cipher_suite = tls_suite_bytes(suites[input.at(0) % 8]);
        keyed.master_secret = str(static_cast<unsigned char>(7), 48);
        keyed.client_random = str(static_cast<unsigned char>(1), 32);
        keyed.server_random = str(static_cast<unsigned char>(2), 32);
        keyed.handshake_complete = true;
        keyed.expect = tls_expect::complete;
        keyed.install_read_keys();
        keyed.install_write_keys();
        feed(keyed, datagrams_of(input.mid(2)));
    }

    tls fragments;
    fragments.start_dtls(false);
    fragments.dtls_handshake_input(input);
    fragments.dtls_flight();
    return 0;
}
