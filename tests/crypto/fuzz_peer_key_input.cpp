// Fuzz target: what a peer hands to the public-key code.  The input is split
// into a public point (the first 65 bytes), a digest (the next 32) and a DER
// signature (the rest); it also serves as an ECDH peer point, as a DER text
// on its own, and as an RSA signature for a fixed small key.  Nothing may
// crash or read outside its buffers whatever the bytes are.
#include <cstddef>
#include <cstdint>

#include "crypto/p256.h"
#include "crypto/rsa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    str input(data, static_cast<int>(size));
    ec_key key;
    key.verify(input.left(65), input.substr(65, 32), input.mid(97));
    ecdsa_signature_from_der(input);
    key.ephemeral = bigint(12345);
    key.shared_secret(input.left(65));
    key.on_curve(p256_point_from_bytes(input));
    // A fixed odd 512-bit modulus with exponent 65537.
    static const str n = [] {
        const uint8_t bytes[] = {0xc8, 0xa2, 0x06, 0x91, 0x82, 0x39, 0x4a, 0x2a, 0xb7, 0xc3, 0x48, 0x22, 0x48, 0x8d,
                                 0x8e, 0x6c, 0x9a, 0x5d, 0x0c, 0x5c, 0x34, 0x0e, 0x0c, 0x3d, 0x4a, 0x75, 0x6e, 0x2b,
                                 0x09, 0x12, 0xf0, 0x79, 0x76, 0x5c, 0x0f, 0x17, 0x8b, 0xb2, 0x9f, 0x86, 0x8f, 0x2c,
                                 0x8a, 0x7e, 0x13, 0x6e, 0x3a, 0x70, 0x1e, 0xf1, 0xc4, 0x29, 0x8f, 0x54, 0x29, 0x9a,
                                 0x82, 0x47, 0xcf, 0x28, 0xd3, 0x1a, 0x3e, 0x05};
        return str(bytes, sizeof bytes);
    }();
    static const str e = str("\x01\x00\x01", 3);
    rsa_public_operation(e, n, input, false);
    rsa_public_operation(input.left(4), input.mid(4), input.left(64), false);
    return 0;
}
