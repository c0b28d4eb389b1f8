// Fuzz target: handshake messages as a peer sends them, straight into the
// handshake reader of a server waiting for its Client Hello, of a server
// that answered a well-formed one and waits for the key exchange (the input
// then follows that hello), and of a client waiting for its Server Hello.
// Nothing may crash, loop or read outside its buffers.
#include <cstddef>
#include <cstdint>

#include "core/encoding.h"
#include "crypto/tls.h"
#include "tls_fuzz_fixture.h"

namespace {

str u16(int v) { return uint_to_bytes(static_cast<uint32_t>(v), 2); }

// A Client Hello offering RSA and ECDHE suites with P-256.
str well_formed_hello(int suite) {
    str extensions = str("\x00\x0a\x00\x04\x00\x02\x00\x17", 8);
    str body = str("\x03\x03", 2) + str(static_cast<unsigned char>(9), 32) + str("\x00", 1) + u16(2) + u16(suite) +
               str("\x01\x00", 2) + u16(extensions.length()) + extensions;
    return str("\x01", 1) + uint_to_bytes(static_cast<uint32_t>(body.length()), 3) + body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    install_fuzz_certificates();
    str input(data, static_cast<int>(size));

    tls fresh;
    fresh.handshake_input(input);
    fresh.send(str());

    // The answered servers are made once (their flight costs an RSA
    // signature) and copied for each input.
    static tls* answered[2] = {nullptr, nullptr};
    const int suites[2] = {0x002F, 0xC02F};
    for (int i = 0; i < 2; ++i) {
        if (!answered[i]) {
            answered[i] = new tls();
            answered[i]->handshake_input(well_formed_hello(suites[i]));
            answered[i]->send(str());
        }
        tls copy = *answered[i];
        copy.handshake_input(input);
        copy.send(str());
    }

    tls client;
    client.set_verify_peer(false);
    client.start_client();
    client.send(str());
    client.handshake_input(input);
    client.send(str());
    tls::session_cache_clear();
    return 0;
}
