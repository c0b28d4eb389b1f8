// Fuzz target for the decoding of form-encoded text.  Beyond not crashing:
// the decoded text is never longer than the input, and what url_encode
// writes decodes back to the same bytes, with or without "+" kept.
#include <cstdint>
#include <cstdlib>

#include "core/form_text.h"
#include "web/http/url_encode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    str text(data, static_cast<int>(size));
    for (bool keep_plus : {false, true}) {
        if (url_decode_form(text, keep_plus).length() > text.length()) abort();
        if (!(url_decode_form(url_encode(text), keep_plus) == text)) abort();
    }
    return 0;
}
