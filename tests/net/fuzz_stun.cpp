// Fuzz target for the STUN codec, the parser of datagrams from any peer on
// the SIP and media ports.  Beyond not crashing: a parsed message that is
// serialised again parses back to the same type, id and written attributes,
// and a message serialised with a key and a fingerprint passes both checks.
#include <cstdint>
#include <cstdlib>

#include "net/stun.h"

namespace {
// The slots that serialise writes as they are.
constexpr int written[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 24};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    str bytes(data, static_cast<int>(size));
    for (bool cookie : {true, false}) {
        stun_message m;
        m.parse(bytes, cookie);
        (void)m.check_fingerprint();
        (void)m.check_integrity(str("key"));
        (void)stun_has_magic_cookie(bytes);

        // Round trip with a well-formed id.
        int id_length = cookie ? 12 : 16;
        if (m.transaction_id.length() != id_length) m.transaction_id = str('i', id_length);
        m.set_integrity_key(str("secret"));
        m.request_fingerprint();
        str out = m.serialise();
        stun_message back;
        back.parse(out, cookie);
        if (back.type != (m.type & 0xffff) || !(back.transaction_id == m.transaction_id)) abort();
        for (int slot : written)
            if (!(back.slots[slot] == m.slots[slot])) abort();
        if (!back.check_integrity(str("secret")) || !back.check_fingerprint()) abort();
        if (back.check_integrity(str("other"))) abort();
    }
    return 0;
}
