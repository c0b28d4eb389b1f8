// Fuzz target for the user's address book and call history: one request
// ("METHOD QUERY" on the first line, the body after it) to each resource
// as the extension itself, in a small world (a domain with two extensions,
// shared and own address-book entries, call records).  Beyond not
// crashing: each request ends in exactly one answer, and the address book
// keeps its one domain.
#include <cstdlib>

#include "accounts/account_names.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "fuzz_user_world.h"
#include "rest/adrbook_cache.h"
#include "rest/call_history.h"
#include "rest/user_adrbook.h"
#include "web/connection_lifetime.h"
#include "web/http_request.h"

namespace {
int32_t domain = 0, account = 0;

void book_row(const str& user, const char* first, const char* number) {
    db_table& book = memory_table(table_id::adrbook);
    int32_t row = book.new_row(false);
    book.set(row, str("domain"), str(domain, 0), db_write::none);
    book.set(row, str("user"), user, db_write::none);
    book.set(row, str("first"), str(first), db_write::none);
    book.set(row, str("number"), str(number), db_write::none);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        account = make_fuzz_user_world("user_address_book");
        domain = account_domain(account);
        book_row(str(), "Anna", "+4930111");
        book_row(str(account, 0), "Own", "+4930222");
        disk_table& records = disk_table_of(table_id::cdre);
        int32_t call = records.new_row(false);
        records.set(call, str("u"), str(account, 0), false);
        records.set(call, str("f"), str("\"Anna\" <sip:+4930111@pbx.example>"), false);
        records.set(call, str("ct"), str("m"), true);
        return true;
    }();
    (void)ready;
    if (size > 16384) return 0;
    const auto [method, query, body] = read_fuzz_user_request(str(data, static_cast<int>(size)));
    for (int resource = 0; resource < 2; ++resource) {
        http_request& c = fuzz_connection("GET /rest HTTP/1.1\r\n");
        c.set_session(str("s1"));
        if (resource == 0)
            rest_user_adrbook(c, account, method, body, query);
        else
            rest_user_history(c, account, method, body, query);
        if (fuzz_status_lines(fuzz_sent_bytes()) != 1) abort();
        connection_map().clear();
    }
    db_table& book = memory_table(table_id::adrbook);
    for (int row = book.first(); row != 0; row = book.next(row))
        if (book.get(row, str("domain")).to_int() != domain) abort();
    return 0;
}
