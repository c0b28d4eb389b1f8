/*
 * Turns a list of accounts into one set of address-book rows, choosing for each account by its
 * preference text which of two selections to add.
 */
#include "provisioning/address_book_entries.h"

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "db/schema.h"

id_set address_book_loop_entries(const std::vector<int32_t>& accounts) {
    id_set out;
    const db_table& book = memory_table(table_id::adrbook);
    for (int32_t account : accounts) {
        int32_t domain = account_domain(account);
        str preference;
        int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
        if (account_is_extension(account) && row != 0) {
            preference = memory_table(table_id::extensions).get(row, str("adrbook_pref"));
            if (preference.empty()) preference = memory_table(table_id::domains).get(domain, str("adrbook_pref"));
        }
        // No preference means both, which is also the case for an account that is no extension. An
        // unknown text selects nothing.
        bool both = preference.empty() || preference == "both";
        if (both || preference == "personal")
            out.insert_all(book.select2(str("domain"), str(domain, 0), str("user"), str(account, 0)));
        // Shared entries are the rows with an empty user. Two accounts of one domain select the
        // same rows, and the set keeps each once.
        if (both || preference == "domain")
            out.insert_all(book.select2(str("domain"), str(domain, 0), str("user"), str()));
    }
    return out;
}
