// Stand-in for the HTTP request dispatcher (host check, sessions and logins, files, REST, WebSocket upgrade).
#include "web/request_dispatch.h"

#include "core/message_framing.h"
#include "web/connection_input.h"
#include "web/http_request.h"
#include "web/request_params.h"
#include "web/responses.h"

void (*request_dispatch_test_handler)(http_request& connection, const str& request) = nullptr;

namespace {
// The host of a Host value: without the port and the brackets of an IPv6
// literal.
str host_of(const str& value) {
    // "[::1]:8080" gives "::1"; cutting at the first colon, as below, would leave only "[".
    if (value.at(0) == '[') {
        int end = value.find_char(']');
        return end < 0 ? value.mid(1) : value.substr(1, end - 1);
    }
    int colon = value.find_char(':');
    return colon < 0 ? value : value.left(colon);
}

// Whether one of the comma-separated entries is "deflate".
bool accepts_deflate(const str& value) {
    int at = 0;
    // The bound includes the length itself, so a value without a comma is still checked as one
    // entry.
    while (at <= value.length()) {
        int end = at;
        while (end < value.length() && value.at(end) != ',') ++end;
        // The whole entry must match: "gzip, deflate" is accepted, while "deflate;q=0.5" is not
        // and the reply stays uncompressed.
        if (value.substr(at, end - at).trim_set(whitespace_str) == "deflate") return true;
        at = end + 1;
    }
    return false;
}
}  // namespace

void process_request(http_request& c, const str& request) {
    str head = message_head(request);
    c.request = head;
    c.reply_protocol = reply_protocol_of(head);
    c.host = host_of(header_value(head, str("Host"), ':', whitespace_str));
    c.origin = header_value(head, str("Origin"), ':', whitespace_str);
    // The Origin may be repeated in the reply's CORS lines, so one with control bytes is dropped
    // here.
    if (!is_header_safe(c.origin)) c.origin.clear();
    c.user_agent = header_value(head, str("User-Agent"), ':', whitespace_str);
    c.accept_encoding = accepts_deflate(header_value(head, str("Accept-Encoding"), ':', whitespace_str))
                            ? str("deflate")
                            : str();
    // The connection can serve several requests, and parameters of the previous one must not
    // remain.
    c.params.clear();
    // The second word of the request line: "GET /a?x=1 HTTP/1.1" gives "/a?x=1", whose query is
    // parsed from "x=1".
    str target = head.field(1, ' ');
    int query = target.find_char('?');
    if (query >= 0) parse_form_params(target.mid(query + 1), c.params);
    // Cut at ";" so that a charset parameter does not keep a form body from being recognised.
    str type = header_value(head, str("Content-Type"), ':', whitespace_str).field(0, ';').trim_set(whitespace_str);
    if (head.field(0, ' ') == "POST" && type.equals_nocase("application/x-www-form-urlencoded"))
        parse_form_params(message_body(request), c.params);
    // Called last, so that a test finds the connection's fields already filled.
    if (request_dispatch_test_handler) {
        request_dispatch_test_handler(c, request);
        return;
    }
    c.send_error_page(str("404 Not Found"), str("Not Found"), str("The requested resource was not found."));
}
