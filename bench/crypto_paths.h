// The code path of the cipher, digest, SRTP and public-key benchmarks.  With
// CALVORN_CRYPTO_PORTABLE set (to anything but "" or "0") the AES and SHA
// code and the public-key products run portable for the whole process, to be
// compared with OpenSSL's plain integer code (OPENSSL_ia32cap=0 in the same
// command); otherwise all run on the CPU's instructions where it has them.  Each of those
// benchmarks calls it before it measures; the first call applies it.
#pragma once

#include <cstdlib>
#include <cstring>

#include "crypto/aes.h"
#include "crypto/cpu_features.h"
#include "crypto/digest.h"

namespace bench {

inline bool crypto_portable_forced() {
    static const bool portable = [] {
        const char* v = getenv("CALVORN_CRYPTO_PORTABLE");
        bool p = v && *v && strcmp(v, "0") != 0;
        aes_force_portable(p);
        digest_force_portable(p);
        public_key_force_portable(p);
        return p;
    }();
    return portable;
}

}  // namespace bench
