// Fuzz target for the reader of Authorization values (the digest parameters:
// comma lists with quoted values).  Beyond not crashing: a value is never
// accepted without naming a nonce of the table, and the table never grows.
#include <cstdint>
#include <cstdlib>

#include "sip/digest_auth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    str value(data, static_cast<int>(size));
    nonce_table table;
    table[str("0123456789abcdef0123456789abcdef")] = nonce_record{};
    table[str("fedcba9876543210fedcba9876543210")] = nonce_record{str("c0ffee01"), str("00000001"), 0};
    bool known = false;
    bool passed = check_authorization(value, str("REGISTER"), str("sip:pbx.example"), str("pbx.example"),
                                      str("alice"), str("secret"), table, known);
    if (passed && !known) abort();
    if (table.size() > 2) abort();
    return 0;
}
