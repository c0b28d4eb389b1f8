// Fuzz target for the REST entry: one request (its first line "METHOD
// TARGET", header lines, an empty line and the body) through the path
// splitting and decoding, the scope resolution, the route tables, the
// access checks of the inline resource and the query parser, in a small
// world (a domain with an extension, an agent group and a paging group, a
// session for the extension, an administrator password).  Beyond not
// crashing: every request ends in exactly one handler call or exactly one
// answer, and no parsed query value is longer than the query.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "accounts/user_creation.h"
#include "crypto/digest.h"
#include "db/schema.h"
#include "fuzz_world.h"
#include "rest/query_params.h"
#include "rest/rest_dispatch.h"
#include "rest/rest_routes.h"
#include "system/registry.h"
#include "web/connection_lifetime.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
int handler_calls = 0;

void observe(const char*, const std::vector<str>&) { ++handler_calls; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        start_fuzz_world("rest_request");
        rest_route_observer = observe;
        int32_t domain = add_fuzz_domain("pbx.example");
        int32_t account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        create_user(domain, 0, {str("73")}, str("acds"), true, false);
        create_user(domain, 0, {str("71")}, str("hoots"), true, false);
        ctrl_write_registry(setting_pw_user, str("admin"), false);
        ctrl_write_registry(setting_pw_pass, md5_hex(str("adminpw")), false);
        ctrl_write_registry(setting_blacklist_attempts, str("1000000"), false);
        http_session user;
        user.level = session_level_user;
        user.origin = str("https://good.example");
        user.properties[str("id")] = str(account, 0);
        user.properties[str("domain")] = str(domain, 0);
        session_map()[str("s1")] = user;
        return true;
    }();
    (void)ready;
    if (size > 16384) return 0;
    str input(data, static_cast<int>(size));
    int head_end = input.find(str("\r\n\r\n"));
    str head = head_end < 0 ? input : input.left(head_end + 2);
    str body = head_end < 0 ? str() : input.mid(head_end + 4);
    str method = head.line(0).field(0, ' ');
    str target = head.line(0).field(1, ' ');
    int q = 0;
    while (q < target.length() && target.at(q) != '?' && target.at(q) != '&') ++q;
    str path = target.left(q);
    str query = q < target.length() ? target.mid(q + 1) : str();

    fuzz_sent_bytes().clear();
    handler_calls = 0;
    http_request& c = connection_map()[1];
    c.connection_id = 1;
    c.reply_protocol = str("HTTP/1.1");
    c.request = head;
    c.peer = ip_adr::from_bytes(parse_ip_address(str("192.0.2.1")), 40000);
    c.socket.attach_tunnel(9, c.peer, ip_adr());
    if (head.find(str("Cookie: session=s1")) >= 0) c.set_session(str("s1"));
    rest_dispatch(c, method, path, body, str("application/json"), str("pbx.example"), query);
    int answers = fuzz_status_lines(fuzz_sent_bytes());
    if (handler_calls + answers != 1) abort();
    connection_map().clear();

    str a, b, d;
    get_query_params3(query, str("page"), a, str("size"), b, str("account"), d);
    if (a.length() > query.length() || b.length() > query.length() || d.length() > query.length()) abort();
    return 0;
}
