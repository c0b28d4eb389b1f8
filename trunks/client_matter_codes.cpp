// Client matter codes (see the header).
#include "trunks/client_matter_codes.h"

#include "accounts/account_names.h"
#include "db/schema.h"

bool check_client_matter_code(int32_t account, const str& code) {
    int32_t domain = account_domain(account);
    str mode = memory_table(table_id::domains).get(domain, str("cmcmode"));
    if (mode.is_integer()) return code.length() == mode.to_int();
    if (mode == "#") return true;
    if (code.empty()) return false;
    db_table& book = memory_table(table_id::adrbook);
    if (book.find2(str("user"), str(account, 0), str("cmc"), code) != 0) return true;
    return book.find2(str("domain"), str(domain, 0), str("cmc"), code) != 0;
}
