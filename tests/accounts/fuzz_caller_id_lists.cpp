// Fuzz target for caller-ID lists as users and administrators store them:
// entries separated by blanks, each a number or "label:number".
// Input: the list, then the number, separated by a line feed.
// Beyond not crashing: after the number was put first, the list begins
// with it and holds no entry twice.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "accounts/caller_id_lists.h"
#include "core/split_join.h"
#include "db/schema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    static int32_t account = [] {
        init_tables();
        return memory_table(table_id::users).new_row(false);
    }();
    str input(data, static_cast<int>(size));
    str list = input.field(0, '\n');
    str number = input.from_field(1, '\n');
    if (number.empty() || number.contains_char(' ')) return 0;
    ani_list_contains(0, list, number);
    db_table& users = memory_table(table_id::users);
    users.set(account, str("ani"), list, db_write::none);
    ani_list_put_first(0, account, number);
    str written = users.get(account, str("ani"));
    std::vector<str> entries = split(written, ' ');
    if (!(entries[0] == number)) std::abort();
    std::set<str> seen;
    for (const str& entry : entries)
        if (!seen.insert(entry).second) std::abort();
    return 0;
}
