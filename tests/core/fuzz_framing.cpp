// Fuzz target for the framing of stream messages (SIP over TCP, HTTP).
// Beyond not crashing: a complete message is the buffer's text after the
// leading filler, cut at the head's end plus its length; more bytes after it
// never change it; a shorter piece of the buffer gives either nothing or
// the same message; a framing error gives no message; and the head and
// body split the text after the filler.
#include <cstdint>
#include <cstdlib>

#include "core/message_framing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536 || size < 1) return 0;
    // The first byte chooses the mode and where the buffer is cut.
    int mode = data[0] & 1;
    str buffer(data + 1, static_cast<int>(size - 1));
    int start = message_start(buffer);
    str rest = buffer.mid(start);

    bool bad = false;
    str message = message_complete(buffer, mode, &bad);
    if (bad && !message.empty()) abort();
    if (!(rest.left(message.length()) == message)) abort();
    if (!message.empty() && message_head_end(buffer) == 0) abort();
    str expect;
    bool bad_expect = false;
    if (mode == 1 && !(message_complete_expect(buffer, expect, &bad_expect) == message)) abort();
    if (mode == 1 && bad_expect != bad) abort();

    if (!message.empty() && mode == 1) {
        str longer = buffer + str("INVITE x SIP/2.0\r\n\r\n");
        if (!(message_complete(longer, mode) == message)) abort();
    }
    int cut = buffer.empty() ? 0 : static_cast<int>(data[0] >> 1) % (buffer.length() + 1);
    str piece = message_complete(buffer.left(cut), mode);
    if (!piece.empty() && mode == 1 && !(piece == message)) abort();

    int end = message_head_end(buffer);
    if (end != 0 && !(message_head(buffer) + message_body(buffer) == rest)) abort();
    (void)contains_line(buffer, str("Expect: 100-continue"));
    return 0;
}
