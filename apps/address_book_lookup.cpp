// Finding a number in the user's and the domain's address books.
#include "apps/address_book_lookup.h"

#include "accounts/account_names.h"
#include "accounts/address_book_names.h"
#include "calls/call_account_services.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"

namespace {

// Finds the address book row for a number by putting the number in global form once, then probing
// one column after another until a row matches. The caller-type lookup runs the same search,
// passing the account both as the user and as the source of the domain. The order of this array is
// the priority within each pass.
constexpr const char* ab_number_columns[] = {"number", "mobile", "fax"};

}  // namespace

int32_t find_address_book_entry(int32_t domain, int32_t user, const str& number) {
    db_table& book = memory_table(table_id::adrbook);
    str global = call_to_global_number(domain, number);
    int32_t entry = 0;
    if (user != 0)
        for (const char* column : ab_number_columns)
            if (entry == 0) entry = book.find2(str("user"), str(user, 0), str(column), global);
    // The empty "user" keeps other users' private entries out of this pass. A fax match among the
    // user's own entries beats an office match here, since a nonzero entry stops the search.
    for (const char* column : ab_number_columns)
        if (entry == 0) entry = book.find3(str("domain"), str(domain, 0), str("user"), str(), str(column), global);
    if (entry != 0)
        log_domain_message(log_category::general, 9, domain, "Found address book entry %s: %s", format_arg_str(global),
                           format_arg_str(address_book_display_name(entry)));
    else
        log_domain_message(log_category::general, 9, domain, "Did not find address book entry %s",
                           format_arg_str(global));
    return entry;
}

str address_book_type_for_caller(int32_t account, const str& number) {
    int32_t entry = find_address_book_entry(account_domain(account), account, number);
    return entry == 0 ? str() : memory_table(table_id::adrbook).get(entry, str("type"));
}
