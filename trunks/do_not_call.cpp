/*
 * Finds an address-book row by domain, owner and one number column, then reads or clears its mark.
 * User and domain checks share one lookup and differ only in the owner text, which is empty for
 * the domain's book. The list checks run the single-column check once per column until one is
 * marked.
 */
#include "trunks/do_not_call.h"

#include "core/format.h"
#include "db/schema.h"

namespace {

const char* const number_columns[] = {"number", "mobile", "fax"};

db_table& book() { return memory_table(table_id::adrbook); }

int32_t find_entry(int32_t domain, const str& user, const char* column, const str& number) {
    return book().find3(str("domain"), str("%d", format_arg_int(domain)), str("user"), user, str(column), number);
}

str account_text(int32_t account) { return str("%d", format_arg_int(account)); }

// Entry 0 stands for no row found and counts as unmarked.
bool marked(int32_t entry) { return entry != 0 && book().get(entry, str("dnc")) == "true"; }

}  // namespace

bool user_dnc_entry(int32_t domain, int32_t account, const char* column, const str& number) {
    return marked(find_entry(domain, account_text(account), column, number));
}

bool domain_dnc_entry(int32_t domain, const char* column, const str& number) {
    return marked(find_entry(domain, str(), column, number));
}

bool on_user_dnc_list(int32_t domain, int32_t account, const str& number) {
    // Each column has its own first row, so an unmarked row found by "number" does not hide a
    // marked one found by "mobile".
    for (const char* column : number_columns)
        if (user_dnc_entry(domain, account, column, number)) return true;
    return false;
}

bool on_domain_dnc_list(int32_t domain, const str& number) {
    for (const char* column : number_columns)
        if (domain_dnc_entry(domain, column, number)) return true;
    return false;
}

bool clear_user_dnc_entry(int32_t domain, int32_t account, const char* column, const str& number) {
    int32_t entry = find_entry(domain, account_text(account), column, number);
    if (entry == 0) return false;
    book().set(entry, str("dnc"), str(), db_write::notify);
    return true;
}

void clear_user_dnc(int32_t domain, int32_t account, const str& number) {
    for (const char* column : number_columns)
        if (clear_user_dnc_entry(domain, account, column, number)) return;
}
