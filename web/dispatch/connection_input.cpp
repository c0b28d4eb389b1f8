#include "web/dispatch/connection_input.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/ascii_text.h"
#include "core/log.h"
#include "core/message_framing.h"
#include "core/named_mutex.h"
#include "system/ipfilter.h"
#include "system/location_scope.h"
#include "system/registry.h"
#include "system/resource_usage.h"
#include "web/connection_services.h"
#include "web/http/log_masking.h"
#include "web/http/responses.h"
#include "web/http/request_dispatch.h"
#include "web/http/session_binding.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"
#include "web/streams/sip_stream.h"
#include "web/streams/tunnel_server.h"

namespace {

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void count(uint64_t now, usage_counter_id all, usage_counter_id secure, usage_counter_id plain, bool tls) {
    usage_counter(all).add(1, now);
    usage_counter(tls ? secure : plain).add(1, now);
}

// The end of a connection whose input cannot be read as requests: the error
// page, then the close once it is written; nothing more is read.
void refuse(http_request& c, int32_t code, const char* status, const char* title) {
    c.reply_protocol = reply_protocol_of(c.input.mid(message_start(c.input)));
    c.send_error_page(str(status), str(title), str());
    c.status = code;
    c.closed = true;
    c.input.clear();
}

// A Content-Length value that is a plain decimal number of at most 63 bits.
bool valid_length(std::string_view value) {
    if (value.empty() || value.size() > 19) return false;
    uint64_t n = 0;
    for (char c : value) {
        int d = c - '0';
        if (d < 0 || d > 9) return false;
        n = n * 10 + static_cast<uint64_t>(d);
    }
    return n <= static_cast<uint64_t>(INT64_MAX);
}

// What a complete head's framing headers say: `fault` 411 for a transfer
// coding, 400 for a Content-Length that cannot be read one way only, 0 for
// none; and the body length they announce.
struct head_framing {
    int32_t fault = 0;
    int64_t length = 0;
};

std::string_view trimmed(std::string_view v) {
    while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
    while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
    return v;
}

// The lines after the request line, read in place (CR, LF, CR LF and LF CR
// each end a line, as str::take_line has it): every request passes here.
head_framing read_framing(const str& head) {
    bool length_seen = false;
    std::string_view length;
    head_framing f;
    const std::string_view v = head.view();
    size_t at = 0;
    bool request_line = true;
    while (at < v.size()) {
        size_t end = at;
        while (end < v.size() && v[end] != '\r' && v[end] != '\n') ++end;
        const std::string_view line = v.substr(at, end - at);
        at = end;
        if (at < v.size()) {
            const char c = v[at++];
            if (at < v.size() && (v[at] == '\r' || v[at] == '\n') && v[at] != c) ++at;
        }
        if (request_line) {
            request_line = false;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        const std::string_view name = trimmed(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (ascii_equal_nocase(name, "Transfer-Encoding")) {
            if (!ascii_equal_nocase(value, "identity")) return head_framing{411, 0};
        } else if (ascii_equal_nocase(name, "Content-Length") || ascii_equal_nocase(name, "l")) {
            if (!valid_length(value) || (length_seen && value != length)) f.fault = 400;
            length = value;
            length_seen = true;
        }
    }
    if (f.fault == 0 && length_seen) f.length = str(length.data(), static_cast<int>(length.size())).to_int64();
    return f;
}

// The most of a body that the caller of a request may announce: no limit
// for a system administrator's session; the setting max_tcp_length (never
// less than `input_free_limit`) for a caller that shows credentials (a
// live session's cookie, an Authorization header, a peer that the web
// access list whitelists); `input_free_limit` for any other.  The
// credentials themselves are checked with the request, not here.
int64_t body_limit(const http_request& c, const str& head) {
    const str id = session_cookie_id(header_value(head, "Cookie", {}, ':', whitespace_str.view()));
    auto session = id.empty() ? session_map().end() : session_map().find(id);
    if (session != session_map().end() && is_system_admin_level(session->second.level)) return INT64_MAX;
    const bool shown = session != session_map().end() ||
                       !header_value(head, "Authorization", {}, ':', whitespace_str.view()).empty() ||
                       ipfilter_check(c.peer, ipfilter_transport::http) == ipfilter_verdict::white;
    return shown ? std::max<int64_t>(max_input_length(), input_free_limit) : input_free_limit;
}

// Whether the Expect value asks for "100 Continue".
bool expects_continue(const str& expect) {
    return expect.field(0, ';').trim_set(whitespace_str).to_lower() == "100-continue";
}

// The HTTP requests of the input, one after the other.
void serve_http(http_request& c, uint64_t now) {
    while (!c.input.empty()) {
        int start = message_start(c.input);
        if (start == c.input.length()) {
            c.input.clear();  // empty lines between requests
            return;
        }
        int head_end = message_head_end(c.input);
        if (head_end == 0) {
            if (c.input.length() - start > http_head_limit)
                refuse(c, 431, "431 Request Header Fields Too Large", "The request header is too long");
            else
                c.hold_to_head_deadline(now);
            return;
        }
        c.head_done();
        if (head_end - start > http_head_limit) {
            refuse(c, 431, "431 Request Header Fields Too Large", "The request header is too long");
            return;
        }
        const str head = c.input.substr(start, head_end - start);
        const head_framing framing = read_framing(head);
        switch (framing.fault) {
            case 411:
                refuse(c, 411, "411 Length Required", "A request body needs its Content-Length");
                return;
            case 400:
                refuse(c, 400, "400 Bad Request", "The Content-Length of the request cannot be read");
                return;
            default:
                break;
        }
        // Refused before its body is read (and before a "100 Continue").
        if (framing.length > body_limit(c, head)) {
            refuse(c, 413, "413 Request entity too large", "The request was too long");
            return;
        }
        str expect;
        str request = message_complete_expect(c.input, expect);
        if (!c.continue_sent && expects_continue(expect)) {
            c.send(str("%s 100 Continue\r\n\r\n", format_arg_str(reply_protocol_of(c.input.mid(start)))));
            c.continue_sent = true;
        }
        if (request.empty()) return;
        {
            location_scope scope("TCP HTTP", request, mask_message);
            c.input = c.input.mid(start + request.length());
            count(now, usage_counter_id::http_all, usage_counter_id::http_tls, usage_counter_id::http_tcp, c.is_tls);
            process_request(c, request);
            c.continue_sent = false;
            // The head the connection keeps gets a block of its own, so that
            // the block of a large request goes back once it is served.
            if (request.length() > input_free_limit) c.request = str(c.request.view().data(), c.request.length());
        }
        // A reply that closes the connection, or an upgrade, ends the loop.
        if (c.closed || c.status >= 400 || c.protocol != listener_protocol::http) return;
    }
}

// The protocol of a web connection from its first bytes.
void recognise(http_request& c) {
    const str& in = c.input;
    int magic = 4;
    if (in.length() < magic && in == str(tunnel_magic).left(in.length())) return;  // the magic may come split
    bool tunnel = in.left(magic) == tunnel_magic;
    if (tunnel && (c.socket.is_tunnelled() || !tunnel_peer_allowed(c.peer))) {
        log_message(log_category::webserver, 4, "Tunnel: connection from %s refused", format_arg_str(c.peer.to_string()));
        tunnel = false;
    }
    if (tunnel) {
        log_message(log_category::webserver, 5, "Tunnel: New connection from %s", format_arg_str(c.peer.to_string()));
        c.protocol = listener_protocol::tunnel;
        c.input = in.mid(magic);
        return;
    }
    int s = 0;
    while (s < in.length() && is_blank(in.at(s))) ++s;
    if (s == in.length()) return;
    int first = in.at(s);
    if (first >= 'A' && first <= 'Z')
        c.protocol = listener_protocol::http;
    else if (in.length() - s >= 9 && in.at(s) == 0 && in.at(s + 1) == 0 && in.at(s + 8) == '<')
        c.protocol = listener_protocol::csta;
}

}  // namespace

void on_input(http_request& c, const str& bytes, uint64_t now) {
    if (ipfilter_check(c.peer, ipfilter_transport::http) == ipfilter_verdict::black) return;
    ctrl_run_mutex.must_own("on_input", 1);
    if (c.is_tls) {
        location_scope scope("TLS", bytes);
        c.input += c.tls().receive(bytes);
        str records = c.tls().send(str());
        if (!records.empty()) {
            c.socket.queue(records);
            if (c.socket.has_output()) c.flush();
        }
    } else {
        c.input += bytes;
    }
    c.opened(now);
    if (c.status >= 400) {
        c.input.clear();
        return;
    }
    // HTTP requests are held to their caller's limit at their heads.
    if (c.protocol != listener_protocol::http && c.input.length() > input_free_limit && !c.is_system_admin() &&
        c.input.length() > max_input_length()) {
        if (c.reply_protocol.empty()) c.reply_protocol = reply_protocol_of(c.input.mid(message_start(c.input)));
        c.status = 413;
        c.send_error_page(str("413 Request entity too large"), str("The request was too long"), str());
        c.input.clear();
        return;
    }
    if (c.protocol == listener_protocol::web) recognise(c);
    const connection_services& services = web_connection_services();
    switch (c.protocol) {
        case listener_protocol::sip: {
            location_scope scope("TCP SIP", c.input);
            count(now, usage_counter_id::sip_all, usage_counter_id::sip_tls, usage_counter_id::sip_tcp, c.is_tls);
            receive_sip_stream(c);
            return;
        }
        case listener_protocol::websocket: {
            location_scope scope("TCP Websocket");
            count(now, usage_counter_id::http_all, usage_counter_id::http_tls, usage_counter_id::http_tcp, c.is_tls);
            if (services.process_websocket_input) services.process_websocket_input(c);
            return;
        }
        case listener_protocol::ldap: {
            location_scope scope("TCP LDAP");  // no detail: a bind carries the password
            usage_counter(usage_counter_id::ldap).add(1, now);
            if (services.ldap_process_request) services.ldap_process_request(c);
            return;
        }
        case listener_protocol::csta: {
            location_scope scope("TCP CSTA", c.input);
            usage_counter(usage_counter_id::csta).add(1, now);
            if (services.process_csta) services.process_csta(c);
            return;
        }
        case listener_protocol::ftp: {
            location_scope scope("TCP FTP");  // no detail: PASS carries the password
            usage_counter(usage_counter_id::ftp).add(1, now);
            if (services.process_ftp) services.process_ftp(c);
            return;
        }
        case listener_protocol::tunnel: {
            location_scope scope("TCP TUNNEL");
            if (services.process_tunnel) services.process_tunnel(c, now);
            return;
        }
        case listener_protocol::http:
            serve_http(c, now);
            return;
        case listener_protocol::web:
        case listener_protocol::ftp_data:
            return;  // not known yet, or consumed by the FTP server itself
    }
}
