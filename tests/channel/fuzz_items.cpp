// Fuzz target of the item reader: any bytes decode without reading past the
// buffer, every payload is the bytes at its place in the input, complete
// items re-encode to the input, and nested lists decode to a fixed depth;
// the two dispatchers take the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "channel/ctrl_messages.h"
#include "channel/message.h"
#include "channel/srv_commands.h"

namespace {
constexpr int max_depth = 3;

void fail(int line) {
    fprintf(stderr, "fuzz_items: check at line %d failed\n", line);
    abort();
}
#define check(ok)                  \
    do {                           \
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
        check(memcmp(payload.c_str(), run.c_str() + offset + msg_header_size, static_cast<size_t>(payload.length())) ==
                  0 ||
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

    // The field reader sees the same items as msg_next_item.
    msg_fields fields(run);
    check(fields.size() <= msg_max_items);
    str again(run);
    for (int i = 0; i < fields.size(); ++i) {
        check(msg_next_item(again, tag, payload));
        check(fields.tag_at(i) == tag);
        check(fields.payload_at(i) == payload);
        check(fields.has(tag));
        check(fields.to_int(tag) == fields.text(tag).to_int());
        check(fields.to_unsigned(tag) == fields.text(tag).to_unsigned());
    }
    check(fields.clipped() || !msg_next_item(again, tag, payload));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    str input(data, static_cast<int>(size));
    walk(input, 0);
    // Both dispatchers take the same bytes as a posted message; the
    // server's setting command runs on whatever names and values they hold.
    srv_soap_dispatch(input);
    ctrl_soap_dispatch(input);
    return 0;
}
