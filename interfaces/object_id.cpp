/*
 * Makes 12-byte ids from the clock, random bytes and a counter that lives as long as the process.
 */
#include "interfaces/object_id.h"

#include "core/clock.h"
#include "core/no_destroy.h"
#include "core/random.h"

namespace {
// The counter: empty until the first id, then three bytes.
str& counter() {
    static no_destroy<str> value;
    return value.value;
}
}  // namespace

void raise_object_id_counter(str& c) {
    if (c.length() < 3) c = str(static_cast<unsigned char>(0), 3);
    for (int i = 2; i >= 0; --i) {
        // A byte that becomes 0 carries into the one before it: 00 00 FF turns into 00 01 00.
        int byte = (c.at(i) + 1) & 0xff;
        c.set_at(i, static_cast<uint8_t>(byte));
        if (byte != 0) break;
    }
}

str new_object_id() {
    str& c = counter();
    raise_object_id_counter(c);
    auto seconds = static_cast<uint32_t>(now_ms() / 1000);
    char p[12];
    // The highest byte comes first, so ids compared bytewise sort by their second.
    p[0] = static_cast<char>(seconds >> 24);
    p[1] = static_cast<char>(seconds >> 16);
    p[2] = static_cast<char>(seconds >> 8);
    p[3] = static_cast<char>(seconds);
    str r = random_bytes(5);
    for (int i = 0; i < 5; ++i) p[4 + i] = static_cast<char>(r.at(i));
    for (int i = 0; i < 3; ++i) p[9 + i] = static_cast<char>(c.at(i));
    // The length is passed because the id may contain zero bytes.
    return str(p, 12);
}
