// Fuzz target of the item reader: any bytes decode without reading past the
// buffer, every payload is the bytes at its place in the input, complete
// items re-encode to the input, and nested lists decode to a fixed depth.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "channel/message.h"

namespace {
constexpr int max_depth = 3;

void fail(int line) {
    fprintf(stderr, "fuzz_items: check at line %d failed\n", line);
    abort();
}
#define check(ok) \
    do {                        \
        if (!(ok)) fail(__LINE__); \
    } while (0)

void walk(const str& run, int depth) {
    str rest(run);
    int tag = 0;
    str payload;
    int offset = 0;
    str reencoded;
    while (msg_next_item(rest, tag, payload)) {
        check(tag >= 0 && tag <= 255);
        check(tag == run.at(offset));
        int declared = (run.at(offset + 1) << 16) | (run.at(offset + 2) << 8) | run.at(offset + 3);
        int available = run.length() - offset - msg_header_size;
        if (available < 0) available = 0;
        check(payload.length() == (declared < available ? declared : available));
        check(memcmp(payload.c_str(), run.c_str() + offset + msg_header_size,
                     static_cast<size_t>(payload.length())) == 0 ||
              payload.empty());
        if (offset + msg_header_size + declared <= run.length()) reencoded += msg_item(tag, payload);
        offset += msg_header_size + declared;
        check(rest.length() == (offset >= run.length() ? 0 : run.length() - offset));
        if (depth < max_depth) walk(payload, depth + 1);
    }
    check(rest.empty());
    // Whatever was complete re-encodes to the same bytes.
    check(reencoded.length() <= run.length());
    check(memcmp(reencoded.c_str(), run.c_str(), static_cast<size_t>(reencoded.length())) == 0 || reencoded.empty());

    msg_fields fields(run);
    check(fields.size() <= msg_max_items);
    for (int i = 0; i < fields.size(); ++i) {
        const str& last = fields.text(fields.tag_at(i));
        check(fields.has(fields.tag_at(i)));
        (void)last.length();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    str input(data, static_cast<int>(size));
    walk(input, 0);
    return 0;
}
