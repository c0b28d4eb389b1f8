// Fuzz target for the recordings resource and the recording import: the
// first line is the query string, the second the method ("IMPORT" for the
// import's metadata request, "AUDIO" for its audio request), the rest the
// body, in a small world (a domain with an extension, three recordings,
// one of them of a file outside the working directory) and a system
// administrator's session.  Beyond not crashing: every request gets
// exactly one answer, and no row of another domain changes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/user_creation.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "fuzz_world.h"
#include "rest/recording_import.h"
#include "rest/recordings.h"
#include "system/registry.h"
#include "web/http/web_sessions.h"

namespace {
int32_t foreign_row = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int32_t domain = [] {
        start_fuzz_world("recordings_request");
        ctrl_write_registry(setting_record_location, str("$r/$o/$a/$d-$t-$i-$n.wav"), false);
        const int32_t d = add_fuzz_domain("pbx.example");
        add_fuzz_domain("other.example");
        const int32_t account = create_user(d, 0, {str("40")}, str("extensions"), true, false).to_int();
        disk_table& recs = disk_table_of(table_id::recs);
        for (const char* file : {"recordings/a.wav", "../x.wav"}) {
            const int32_t r = recs.new_row(false);
            recs.set(r, str("d"), str(d, 0), false);
            recs.set(r, str("e"), str(account, 0), false);
            recs.set(r, str("f"), str(file), false);
            recs.set(r, str("C"), str("linear"), false);
            recs.set(r, str("r"), str("20240101"), true);
        }
        foreign_row = recs.new_row(false);
        recs.set(foreign_row, str("d"), str(find_domain_exact(str("other.example")), 0), true);
        return d;
    }();
    if (size > 16384) return 0;
    const str input(data, static_cast<int>(size));
    const str query = input.line(0);
    const int second = input.find_char('\n');
    const str rest = second < 0 ? str() : input.mid(second + 1);
    const str method = rest.line(0);
    const int third = rest.find_char('\n');
    const str body = third < 0 ? str() : rest.mid(third + 1);

    http_request& c = fuzz_connection("GET /rest HTTP/1.1\r\nRange: bytes=0-99\r\n");
    http_session s;
    s.level = session_level_system_admin;
    session_map()[str("s1")] = s;
    c.set_session(str("s1"));
    if (method == "IMPORT" || method == "AUDIO") {
        if (method == "IMPORT") c.request += str("Content-Type: application/json\r\n");
        rest_domain_import(c, domain, str("POST"), body, query);
    } else {
        rest_recs(c, domain, 0, method, body, query);
    }
    if (fuzz_status_lines(fuzz_sent_bytes()) != 1) abort();
    disk_table& recs = disk_table_of(table_id::recs);
    if (!recs.exists(foreign_row) || !recs.get(foreign_row, str("n")).empty()) abort();
    connection_map().clear();
    session_map().clear();
    return 0;
}
