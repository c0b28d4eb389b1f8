// Fuzz target for the digits a caller dials into an auto attendant or call
// routing: the keypad form of names and the domain's mailbox prefix.
// Input: the domain's "mb_prefix", then the dialled number, separated by a
// line feed.
// Beyond not crashing: the keypad form has one digit per byte; a number
// without the prefix names no mailbox, and the domain has no extension, so
// no number names one.
#include <cstdint>
#include <cstdlib>

#include "apps/attendant/attendant_dialling.h"
#include "db/schema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    static int32_t domain = [] {
        init_tables();
        return memory_table(table_id::domains).new_row(false);
    }();
    str input(data, static_cast<int>(size));
    str prefix = input.field(0, '\n');
    str number = input.from_field(1, '\n');
    str digits = keypad_digits(input);
    if (digits.length() != input.length()) std::abort();
    for (int i = 0; i < digits.length(); ++i)
        if (digits.at(i) < '0' || digits.at(i) > '9') std::abort();
    memory_table(table_id::domains).set(domain, str("mb_prefix"), prefix, db_write::none);
    int32_t selector = -1;
    if (mailbox_prefix_target(domain, number, selector, 0) != 0) std::abort();
    if (selector != 0) std::abort();
    return 0;
}
