// Fuzz target for the account selection lists and the called-back marks:
// the first byte picks the method and the resource, a first line is the
// list segment, the rest the body, for the account's own session in a
// small world (an extension with a scheduled conference and synchronised
// contacts, call records of another domain).  Beyond not crashing: every
// request gets exactly one answer, and no record of another domain is
// marked.
#include <cstdint>
#include <cstdlib>

#include "accounts/user_creation.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "fuzz_world.h"
#include "rest/account_selection_lists.h"
#include "rest/call_record_marks.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

int32_t domain = 0, account = 0, foreign_record = 0;

void add_row(db_table& table, std::initializer_list<std::pair<const char*, str>> cells) {
    const int32_t row = table.new_row(false);
    for (const auto& [column, value] : cells) table.set(row, str(column), value, db_write::none);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        start_fuzz_world("account_list_request");
        domain = add_fuzz_domain("pbx.example");
        const int32_t other = add_fuzz_domain("other.example");
        account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        add_row(memory_table(table_id::syncedcontacts), {{"user", str(account, 0)}, {"first", str("Anna")}});
        add_row(memory_table(table_id::schedules),
                {{"moderator", str(account, 0)}, {"name", str("Weekly")}, {"start", str("1")}, {"end", str("2")}});
        disk_table& cdr = disk_table_of(table_id::cdr);
        foreign_record = cdr.new_row(false);
        cdr.set(foreign_record, str("i"), str("call-1"), false);
        cdr.set(foreign_record, str("d"), str(other, 0), true);
        disk_table& legs = disk_table_of(table_id::cdre);
        const int32_t leg = legs.new_row(false);
        legs.set(leg, str("cid"), str("call-1"), false);
        legs.set(leg, str("u"), str(account, 0), true);
        http_session user;
        user.level = session_level_user;
        user.properties[str("id")] = str(account, 0);
        user.properties[str("domain")] = str(domain, 0);
        session_map()[str("s1")] = user;
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 16384) return 0;
    str input(data + 1, static_cast<int>(size - 1));
    const int end = input.find_char('\n');
    const str list = end < 0 ? input : input.left(end);
    const str body = end < 0 ? str() : input.mid(end + 1);
    const char* methods[] = {"GET", "POST", "PUT", "DELETE"};
    const str method(methods[data[0] & 3]);
    http_request& c = fuzz_connection("POST /rest HTTP/1.1\r\nHost: pbx.example\r\n");
    c.set_session(str("s1"));
    if ((data[0] & 4) != 0)
        rest_account_update_cdrs(c, domain, account, method, body);
    else
        rest_account_list(c, domain, account, method, body, list);
    if (fuzz_status_lines(fuzz_sent_bytes()) != 1) abort();
    if (!disk_table_of(table_id::cdr).get(foreign_record, str("calledback")).empty()) abort();
    connection_map().clear();
    return 0;
}
