// Random payloads through the G.729A decoder: any octets decode without a
// fault, the output holds 80 samples per whole 10-octet frame, and the
// decoder's state stays usable from one payload to the next.
#include <cstdint>
#include <cstdlib>

#include "media/g729/g729_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static g729_state record = [] {
        g729_state r;
        g729_init(r);
        return r;
    }();
    // The first octet chooses whether the record starts over.
    if (size > 0 && (data[0] & 1)) g729_init(record);
    str payload(data, static_cast<int>(size));
    str pcm = g729_decode_payload(record, payload);
    if (pcm.length() != static_cast<int>(size) / 10 * 160) abort();
    return 0;
}
