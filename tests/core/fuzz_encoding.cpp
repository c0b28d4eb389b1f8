// Fuzz target for the hex and Base64 decoders of outside text.  Beyond not
// crashing: no decoder gives more bytes than its input allows, what an
// encoder writes decodes to the same bytes, and a text that is a whole hex
// text decodes into bytes that print back as that text.
#include <cstdint>
#include <cstdlib>

#include "core/encoding.h"

namespace {
bool is_hex_text(const str& text) {
    if (text.length() % 2 != 0) return false;
    for (char c : text.view())
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    str text(data, static_cast<int>(size));
    int groups = 1 + static_cast<int>(size % 7);

    str hex = hex_decode(text);
    if (hex.length() > text.length() / 2) abort();
    if (is_hex_text(text) && !(hex_encode(hex, false) == text.to_lower())) abort();
    if (!(hex_decode(hex_encode(text, size % 2 == 0)) == text)) abort();

    // Valid text decodes to the bytes that encode back to the same groups.
    if (is_base64(text) && base64_decode(text).length() * 4 > text.length() * 3) abort();
    for (bool url : {false, true}) {
        str bytes = url ? base64url_decode(text) : base64_decode(text);
        if (bytes.length() > text.length()) abort();
        str again = url ? base64url_encode(bytes, groups) : base64_encode(bytes, groups);
        if (!((url ? base64url_decode(again) : base64_decode(again)) == bytes)) abort();
        // The input itself as bytes.
        str encoded = url ? base64url_encode(text, groups) : base64_encode(text, groups);
        if (!((url ? base64url_decode(encoded) : base64_decode(encoded)) == text)) abort();
        if (!url && !is_base64(encoded)) abort();
    }
    (void)bytes_to_uint(text);
    return 0;
}
