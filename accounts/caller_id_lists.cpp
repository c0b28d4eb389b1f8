/*
 * Searches and reorders blank-separated caller-ID lists. Numbers are compared in the domain's
 * normalised form, so different spellings of one number match, while a rewritten list keeps its
 * entries as they were entered.
 */
#include "accounts/caller_id_lists.h"

#include <vector>

#include "accounts/number_form.h"
#include "core/split_join.h"
#include "db/schema.h"

str ani_list_entry_number(const str& entry) {
    std::vector<str> fields = split(entry, ':');
    if (fields.size() == 1) return fields[0];
    if (fields.size() == 2) return fields[1];
    return str();
}

bool ani_list_contains(int32_t domain, const str& list, const str& number) {
    for (const str& entry : split(list, ' ')) {
        str taken = ani_list_entry_number(entry);
        // Only the entry is normalised here, so the caller must pass `number` already in global
        // form.
        if (!taken.empty() && normalize_number(domain, taken) == number) return true;
    }
    return false;
}

str primary_ani_number(int32_t domain, const str& list) {
    for (const str& entry : split(list, ' '))
        if (!entry.empty() && !entry.contains_char(':')) return normalize_number(domain, entry);
    return str();
}

void ani_list_put_first(int32_t domain, int32_t account, const str& number) {
    db_table& users = memory_table(table_id::users);
    str global = normalize_number(domain, number);
    std::vector<str> list{number};
    for (const str& entry : split(users.get(account, str("ani")), ' ')) {
        if (entry.empty() || normalize_number(domain, ani_list_entry_number(entry)) == global) continue;
        bool repeated = false;
        // Repeats are found by exact text. Putting 200 first in "100 x:200 100" drops x:200 by its
        // number and the second 100 here, giving "200 100".
        for (const str& kept : list) repeated = repeated || kept == entry;
        if (!repeated) list.push_back(entry);
    }
    users.set(account, str("ani"), join(list, ' '), db_write::notify);
}
