// Fuzz target for the translation dictionary's file: the input is a
// "dict.json".  Beyond not crashing: the saved layout of what it held is
// one whole JSON document, and it is a fixed point after one round:
// reading a saved layout back saves the same text again (text that is not
// UTF-8 is saved byte by byte as "\u00XX" and read back as UTF-8 once).
#include <cstdint>
#include <cstdlib>

#include "core/json.h"
#include "web/files/translation_dictionary.h"

namespace {
str saved_again(const str& text) {
    translation_dictionary().clear();
    store_dictionary_text(text);
    return dictionary_text();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const str first = saved_again(str(data, static_cast<int>(size)));
    json_value parsed;
    if (!json_value::parse_complete(first, parsed)) abort();
    const str second = saved_again(first);
    if (!(saved_again(second) == second)) abort();
    return 0;
}
