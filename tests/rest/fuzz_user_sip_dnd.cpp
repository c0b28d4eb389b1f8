// Fuzz target for SIP requests over REST and the do-not-disturb resource:
// one request ("METHOD QUERY" on the first line, the body after it) to
// each resource as the extension itself, then the body handed back as the
// SIP server's packet for the connection.  Beyond not crashing: each
// request ends in at most one answer (none only while a SIP request waits
// for its final response), the packet adds at most one, and nothing
// reaches the SIP server under another account's From.
#include <cstdint>
#include <cstdlib>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "channel/queues.h"
#include "db/schema.h"
#include "fuzz_answers.h"
#include "rest/user_dnd.h"
#include "rest/user_sip.h"
#include "sip/sip_message.h"
#include "system/registry.h"
#include "web/web_sessions.h"
#include "tests/fuzz_scratch.h"

namespace {
int32_t account = 0;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        enter_fuzz_scratch("user_sip_dnd");
        init_settings();
        init_tables();
        set_through_tunnel_sender(fuzz_collect);
        create_domain({str("pbx.example")});
        const int32_t domain = find_domain_exact(str("pbx.example"));
        account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        create_user(domain, 0, {str("41")}, str("extensions"), true, false);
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

    http_request& c = fuzz_connection("POST /rest HTTP/1.1\r\n");
    c.set_session(str("s1"));
    const int posted = pbxsrv_queue_size();
    rest_user_sip(c, account, method, body, query);
    const int answers = fuzz_status_lines(fuzz_sent_bytes());
    if (answers > 1 || (answers == 0) != c.answer_deferred) abort();
    if (pbxsrv_queue_size() > posted && c.user_id != account) abort();
    send_sip_to_rest_client(0, 65536, 1, raw_sip_item(body), str());
    const int after = fuzz_status_lines(fuzz_sent_bytes());
    if (after > 1 || (after == 0) != c.answer_deferred) abort();
    rest_async_sip_connections().clear();
    connection_map().clear();

    http_request& d = fuzz_connection("POST /rest HTTP/1.1\r\n");
    d.set_session(str("s1"));
    rest_user_dnd(d, account, method, body, query);
    if (fuzz_status_lines(fuzz_sent_bytes()) != 1) abort();
    connection_map().clear();
    return 0;
}
