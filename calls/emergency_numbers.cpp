/*
 * Walks the domain's list field by field until the first empty one, so a domain without a list has
 * no emergency numbers.
 */
#include "calls/emergency_numbers.h"

#include "calls/call_account_services.h"
#include "db/schema.h"

namespace {

str emergency_list(int32_t domain) { return memory_table(table_id::domains).get(domain, str("e911")); }

}  // namespace

bool is_emergency_number(int32_t domain, const str& number) {
    str list = emergency_list(domain);
    for (int i = 0;; ++i) {
        str entry = list.field(i, ' ');
        if (entry.empty()) return false;
        if (entry == number) return true;
    }
}

int32_t emergency_number_index(int32_t domain, const str& number) {
    str list = emergency_list(domain);
    for (int i = 0;; ++i) {
        str entry = list.field(i, ' ');
        if (entry.empty()) return -1;
        // Only the entry is normalised here. `number` is compared as given, so a raw number can
        // miss an entry that is_emergency_number would find.
        if (call_normalize_number(domain, entry) == number) return i;
    }
}

bool is_emergency_call(int32_t call) { return memory_table(table_id::cobjs).get(call, str("priority")) == "911"; }
