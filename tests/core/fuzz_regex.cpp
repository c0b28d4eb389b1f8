// Fuzz target for the regular-expression matcher and the dial-number
// patterns: the first line of the input is the pattern, the rest the text.
#include <cstdint>
#include <cstring>

#include "core/number_pattern.h"
#include "core/regex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16)) return 0;
    const void* nl = memchr(data, '\n', size);
    size_t split = nl ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - data) : size;
    str pattern(data, static_cast<int>(split));
    str text = split < size ? str(data + split + 1, static_cast<int>(size - split - 1)) : str();
    str found = regex_apply_flag(text, pattern, false);
    if (found.length() > text.length()) __builtin_trap();
    (void)regex_apply_flag(text, pattern, true);
    (void)regex_apply(text, pattern);
    (void)match_number_pattern(text, pattern);
    return 0;
}
