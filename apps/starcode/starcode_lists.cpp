// The number-list star codes: the address-book entry of a number or of the
// last caller.
#include "apps/starcode/starcode_lists.h"

#include <cstdlib>

#include "accounts/account_change_services.h"
#include "accounts/account_kinds.h"
#include "apps/starcode/starcode_cobj.h"
#include "core/clock.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

// How long after a call its caller can still be taken.
constexpr uint64_t last_caller_ms = 300 * 1000;

// The user part of the caller of the account's newest call record, when
// that call ended recently enough and the caller is known; else empty.
str last_caller(int32_t domain, int32_t account) {
    disk_table& records = disk_table_of(table_id::cdre);
    int32_t row = records.last_where(str("u"), str(account, 0));
    if (row <= 0) return str();
    str end = records.get(row, str("e"));
    uint64_t ended_ms = static_cast<uint64_t>(std::strtod(end.c_str(), nullptr) * 1000.0);
    if (ended_ms + last_caller_ms < now_ms()) return str();
    name_addr caller(records.get(row, str("f")));
    if (is_unknown_name_address(domain, caller)) return str();
    return caller.uri().get_user();
}

}  // namespace

bool mark_number_in_address_book(starcode_cobj& c, int32_t account, const str& number, const char* column,
                                 const str& value) {
    str marked = number.empty() ? last_caller(c.domain, account) : number;
    if (marked.empty()) return false;
    c.i1 = marked;
    db_table& book = memory_table(table_id::adrbook);
    for (int row : book.select(str("user"), str(account, 0))) {
        if (book.get(row, str("number")) != marked) continue;
        book.set(row, str(column), value, db_write::notify);
        return true;
    }
    int32_t row = book.new_row(true);
    if (row == 0) return false;
    book.set(row, str("domain"), str(c.domain, 0), db_write::none);
    book.set(row, str("user"), str(account, 0), db_write::none);
    book.set(row, str("number"), marked, db_write::none);
    book.set(row, str("display_number"), marked, db_write::none);
    book.set(row, str(column), value, db_write::none);
    book.write_row(row, true);
    if (auto drop = account_change_services_to_install().adrbook_cache_invalidate) drop(account);
    return true;
}
