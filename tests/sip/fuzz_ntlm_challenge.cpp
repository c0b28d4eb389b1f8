// Fuzz target for the NTLM challenge reader, the parser of a server's type 2
// message.  Beyond not crashing: every text taken from the challenge lies
// within it, and an authenticate message can be built on any challenge that
// reads as valid, in both versions, and decodes to a type 3 message.
#include <cstdint>
#include <cstdlib>

#include "core/encoding.h"
#include "sip/ntlm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    str raw(data, static_cast<int>(size));
    for (int version : {0, 2}) {
        ntlm_session s(base64_encode(raw, 0), version, 1700000000);
        if (!s.valid) continue;
        if (s.target_info.length() > raw.length() || s.domain.length() > raw.length()) abort();
        if (s.server_challenge.length() != 8) abort();
        str message = base64_decode(s.authenticate_message(str("dom\\user"), str("password")));
        if (message.length() < 64 || message.at(8) != 3) abort();
    }
    return 0;
}
