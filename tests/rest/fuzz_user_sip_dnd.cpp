// Fuzz target for SIP requests over REST and the do-not-disturb resource:
// one request ("METHOD QUERY" on the first line, the body after it) to
// each resource as the extension itself, then the body handed back as the
// SIP server's packet for the connection.  Beyond not crashing: each
// request ends in at most one answer (none only while a SIP request waits
// for its final response), the packet adds at most one, and nothing
// reaches the SIP server under another account's From.
#include <cstdlib>

#include "channel/queues.h"
#include "fuzz_user_world.h"
#include "rest/user_dnd.h"
#include "rest/user_sip.h"
#include "sip/sip_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int32_t account = make_fuzz_user_world("user_sip_dnd");
    if (size > 16384) return 0;
    const auto [method, query, body] = read_fuzz_user_request(str(data, static_cast<int>(size)));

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
