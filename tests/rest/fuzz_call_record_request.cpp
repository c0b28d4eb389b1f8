// Fuzz target for the call record resources and their neighbours: the
// first line is a query, the rest a body, handed to the list of a domain's
// records (GET and DELETE), the domain's range and document, a
// demonstration record, the credit and the report e-mail, as the system
// administrator, in a small world with a few records.  Beyond not
// crashing: every call answers exactly once.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "accounts/user_creation.h"
#include "db/schema.h"
#include "fuzz_world.h"
#include "rest/call_record_ranges.h"
#include "rest/call_records.h"
#include "rest/cdr_email.h"
#include "rest/demo_records.h"
#include "rest/prepaid_credit.h"
#include "web/connection_lifetime.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
int32_t domain = 0;

void answered_once() {
    if (fuzz_status_lines(fuzz_sent_bytes()) != 1) abort();
    fuzz_sent_bytes().clear();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        start_fuzz_world("call_record_request");
        domain = add_fuzz_domain("pbx.example");
        create_user(domain, 0, {str("40")}, str("extensions"), true, false);
        disk_table& cdr = disk_table_of(table_id::cdr);
        for (int n = 0; n < 3; ++n) {
            const int row = cdr.new_row(false);
            cdr.set(row, str("d"), str(domain, 0), false);
            cdr.set(row, str("f"), str("\"+4930123456\" <sip:+4930123456@pbx.example>"), false);
            cdr.set(row, str("y"), str("2024030%d", format_arg_int(n + 1)), false);
            cdr.set(row, str("i"), str("call-%d", format_arg_int(n)), true);
        }
        http_session admin;
        admin.level = session_level_super_admin;
        session_map()[str("s0")] = admin;
        return true;
    }();
    (void)ready;
    if (size > 16384) return 0;
    str input(data, static_cast<int>(size));
    const int line_end = input.find_char('\n');
    const str query = line_end < 0 ? input : input.left(line_end);
    const str body = line_end < 0 ? str() : input.mid(line_end + 1);

    fuzz_sent_bytes().clear();
    http_request& c = connection_map()[1];
    c.connection_id = 1;
    c.reply_protocol = str("HTTP/1.1");
    c.request = str("GET /rest HTTP/1.1\r\nHost: pbx.example\r\n");
    c.peer = ip_adr::from_bytes(parse_ip_address(str("192.0.2.1")), 40000);
    c.socket.attach_tunnel(9, c.peer, ip_adr());
    c.set_session(str("s0"));
    rest_cdrs(c, domain, 0, str("GET"), body, query);
    answered_once();
    rest_cdrs(c, 0, 0, str("GET"), body, query);
    answered_once();
    rest_domain_cdr(c, domain, str("GET"), body, query, query);
    answered_once();
    rest_domain_demo(c, domain, str("POST"), body, str("cdr"));
    answered_once();
    rest_domain_credit(c, domain, str("POST"), body, query);
    answered_once();
    rest_domain_email(c, domain, str("POST"), body);
    answered_once();
    rest_cdrs(c, domain, 0, str("DELETE"), body, query);
    answered_once();
    connection_map().clear();
    return 0;
}
