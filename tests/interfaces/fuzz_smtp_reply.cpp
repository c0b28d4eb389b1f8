// Fuzz target for the reading of an SMTP server's replies: the bytes are
// fed in two chunks (cut at the first byte's value), as a server's reads
// arrive.  Beyond not crashing: a complete reply empties the input, an
// incomplete one keeps every byte, and the mechanism noted is one the
// client speaks.
#include <cstdint>
#include <cstdlib>

#include "interfaces/email/smtp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    str all(reinterpret_cast<const char*>(data) + 1, static_cast<int>(size - 1));
    int cut = all.empty() ? 0 : data[0] % (all.length() + 1);
    smtp_capabilities caps;
    str input = all.left(cut);
    for (int round = 0; round < 2; ++round) {
        str before = input;
        int32_t code = parse_smtp_reply(input, caps, true);
        if (code != 0 && !input.empty()) abort();
        if (code == 0 && !input.empty() && !(input == before)) abort();
        if (!caps.auth_mechanism.empty() && !(caps.auth_mechanism == "PLAIN") && !(caps.auth_mechanism == "LOGIN"))
            abort();
        input += all.mid(cut);
        cut = all.length();
    }
    looks_like_plain_text(all);
    holds_binary_byte(all);
    return 0;
}
