// Fuzz target for the UTF-8 handling of outside text.  Beyond not crashing:
// the strict check agrees with a walk over the sequence lengths, the case
// mappings and the look-alike key of names keep well-formed text
// well-formed (and the key of such a text's key is that key), and the
// UTF-16 conversion gives whole code units, one per character of
// well-formed text without 4-byte sequences.
#include <cstdint>
#include <cstdlib>

#include "core/look_alike_names.h"
#include "core/text_case.h"
#include "core/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    str text(data, static_cast<int>(size));
    const auto* p = reinterpret_cast<const uint8_t*>(text.view().data());
    int n = text.length();
    bool walk = true;
    int characters = 0;
    bool four_bytes = false;
    for (int i = 0; i < n;) {
        int k = utf8_sequence_length(p + i, n - i);
        if (k <= 0 || k > n - i) {
            walk = false;
            break;
        }
        four_bytes = four_bytes || k == 4;
        ++characters;
        i += k;
    }
    if (text.is_valid_utf8() != walk) abort();

    str upper = utf8_to_upper(text), lower = utf8_to_lower(text);
    if (walk && !(upper.is_valid_utf8() && lower.is_valid_utf8())) abort();
    (void)text.to_upper();
    (void)text.to_lower();

    const str key = look_alike_key(text);
    if (walk && !key.is_valid_utf8()) abort();
    if (walk && !(look_alike_key(key) == key)) abort();

    str units = utf8_to_utf16le(text);
    if (units.length() % 2 != 0) abort();
    if (walk && !four_bytes && units.length() != 2 * characters) abort();
    return 0;
}
