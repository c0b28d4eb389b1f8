// Fuzz target for the user's address book and call history: one request
// ("METHOD QUERY" on the first line, the body after it) to each resource
// as the extension itself, in a small world (a domain with two extensions,
// shared and own address-book entries, call records).  Beyond not
// crashing: each request ends in exactly one answer, and the address book
// keeps its one domain.
#include <cstdint>
#include <cstdlib>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "fuzz_answers.h"
#include "rest/adrbook_cache.h"
#include "rest/call_history.h"
#include "rest/user_adrbook.h"
#include "system/registry.h"
#include "web/connection_lifetime.h"
#include "web/http_request.h"
#include "web/web_sessions.h"
#include "tests/fuzz_scratch.h"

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
        enter_fuzz_scratch("user_address_book");
        init_settings();
        init_tables();
        set_through_tunnel_sender(fuzz_collect);
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        create_user(domain, 0, {str("41")}, str("extensions"), true, false);
        book_row(str(), "Anna", "+4930111");
        book_row(str(account, 0), "Own", "+4930222");
        disk_table& records = disk_table_of(table_id::cdre);
        int32_t call = records.new_row(false);
        records.set(call, str("u"), str(account, 0), false);
        records.set(call, str("f"), str("\"Anna\" <sip:+4930111@pbx.example>"), false);
        records.set(call, str("ct"), str("m"), true);
        http_session user;
        user.level = session_level_user;
        user.properties[str("id")] = str(account, 0);
        user.properties[str("domain")] = str(domain, 0);
        session_map()[str("s1")] = user;
        return true;
    }();
    (void)ready;
    if (size > 16384) return 0;
    str input(data, static_cast<int>(size));
    str first = input.line(0);
    int newline = input.find_char('\n');
    str body = newline < 0 ? str() : input.mid(newline + 1);
    str method = first.field(0, ' ');
    str query = first.field(1, ' ');
    for (int resource = 0; resource < 2; ++resource) {
        fuzz_sent_bytes().clear();
        http_request& c = connection_map()[1];
        c.connection_id = 1;
        c.reply_protocol = str("HTTP/1.1");
        c.request = str("GET /rest HTTP/1.1\r\n");
        c.peer = ip_adr::from_bytes(parse_ip_address(str("192.0.2.1")), 40000);
        c.socket.attach_tunnel(9, c.peer, ip_adr());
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
