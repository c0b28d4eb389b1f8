// Fuzz target for the answers of a calling-card web service: any body is
// read without fault, and the values the call carries on (caller identity,
// destination) never hold a line break and stay within their bound.
#include <cstdint>

#include "trunks/calling_card_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16)) return 0;
    calling_card_answer answer = parse_calling_card_answer(str(data, static_cast<int>(size)));
    for (const str* value : {&answer.from, &answer.destination}) {
        if (value->length() > calling_card_max_value) __builtin_trap();
        if (value->contains_char('\r') || value->contains_char('\n')) __builtin_trap();
    }
    if (answer.method == calling_card_method::none && !answer.from.empty()) __builtin_trap();
    return 0;
}
