// Fuzz target for the JSON actions of the classic pages: one body, as a
// trusted client posts it, answered for a system administrator and for a
// user of a small domain (trunks, a recording, a call).  Beyond not
// crashing: the status is 200, 403 or 404, and a body that is not empty is
// one whole JSON value.
#include <cstdint>
#include <cstdlib>

#include "core/json.h"
#include "db/disk_table.h"
#include "tests/web/fuzz_web_world.h"
#include "web/classic/json_actions.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

int32_t domain = 0, account = 0;

void disk_cells(table_id table, std::initializer_list<std::pair<const char*, str>> cells) {
    disk_table& t = disk_table_of(table);
    const int32_t row = t.new_row(false);
    for (const auto& [column, value] : cells) t.set(row, str(column), value, true);
}

void world() {
    make_web_fuzz_world("json_action", domain, account);
    memory_table(table_id::domains).set(domain, str("lastdigits"), str("true"), db_write::none);
    db_table& trunks = memory_table(table_id::trunks);
    const int32_t trunk = trunks.new_row(false);
    trunks.set(trunk, str("domain"), str(domain, 0), db_write::none);
    trunks.set(trunk, str("name"), str("T\"1"), db_write::none);
    disk_cells(table_id::cdri, {{"cid", str("c1")}, {"f", str("<sip:+4912345678@x>")}});
    disk_cells(table_id::recs, {{"c", str("c1")}, {"d", str(domain, 0)}, {"e", str(account, 0)}});
    disk_cells(table_id::cdr, {{"i", str("c1")}, {"f", str("<sip:+4912345678@x>")}});
    disk_cells(table_id::cdre, {{"cid", str("c1")}, {"u", str(account, 0)}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (world(), true);
    (void)ready;
    if (size > 16384) return 0;
    const str body(data, static_cast<int>(size));
    for (int32_t level : {session_level_system_admin, session_level_user}) {
        http_session s;
        s.level = level;
        s.properties[str("domain")] = str(domain, 0);
        s.properties[str("id")] = str(account, 0);
        session_map()[str("s1")] = s;
        http_request& c = connection_map()[1];
        c.set_session(str("s1"));
        int32_t status = 200;
        str reason("Ok"), answer;
        process_json_action(c, body, status, reason, answer);
        if (status != 200 && status != 403 && status != 404) abort();
        json_value parsed;
        if (!answer.empty() && !json_value::parse_complete(answer, parsed)) abort();
        connection_map().clear();
    }
    return 0;
}
