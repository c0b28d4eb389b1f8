/*
 * Turns an HTTP request into a WebSocket connection in one pass through websocket_upgrade(). The
 * checks come first and each may end the call: the session named by the query, the caller's right
 * to connect, the protocol version. Only then are the acting domain and account chosen,
 * compression agreed and the 101 answer sent. The connection object carries the state, so the
 * order matters: the helpers change it in place, and its input is read as frames only after the
 * protocol has been switched.
 */
#include "rest/websocket_upgrade.h"

#include "accounts/account_lookup.h"
#include "apps/notices/notice_services.h"
#include "core/callback.h"
#include "core/clock.h"
#include "core/deflate/inflate.h"
#include "core/log.h"
#include "core/message_framing.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "system/registry.h"
#include "web/browser_clients/websocket_frames.h"
#include "web/connection_lifetime.h"
#include "web/http/responses.h"
#include "web/http/session_binding.h"
#include "web/http_request.h"

namespace {

str request_header(const str& head, const char* name) { return header_value(head, str(name), ':', whitespace_str); }

// The query of the target: the text after its first "?" or "&".
str query_of(const str& target) {
    for (int i = 0; i < target.length(); ++i)
        if (target.at(i) == '?' || target.at(i) == '&') return target.mid(i + 1);
    return str();
}

// Which domain and account the connection acts for; ids it may not take
// stay as they are.
void choose_identity(http_request& c, const str& domain_name, const str& user_name) {
    int32_t domain = find_domain(domain_name);
    if (domain == 0) return;
    int32_t account = user_name.empty() ? 0 : find_account(domain, user_name);
    // A domain administrator takes the domain even when "user" is absent or unknown; another
    // caller takes it only together with an account it may act for, so both ids change or neither
    // does.
    if (rest_is_domain_admin(c, domain)) {
        c.domain_id = domain;
        if (account != 0 && rest_is_user(c, account)) c.user_id = account;
    } else if (account != 0 && rest_is_user(c, account)) {
        c.domain_id = domain;
        c.user_id = account;
    }
}

// The first offer of permessage-deflate: its inflater and the answer line.
str accept_extensions(http_request& c, const str& offers) {
    // A text of n bytes has at most n + 1 fields, hence the inclusive bound. An empty entry ends
    // the search, so offers after a doubled comma are not looked at.
    for (int i = 0; i <= offers.length(); ++i) {
        str entry = offers.field(i, ',');
        if (entry.empty()) break;
        if (!(entry.field(0, ';').trim_set(whitespace_str) == "permessage-deflate")) continue;
        inflate_stream& inflater = c.deflate_state.emplace_back();
        inflate_init(inflater);
        inflate_start_raw(inflater);
        return str("Sec-WebSocket-Extensions: permessage-deflate\r\n");
    }
    return str();
}

}  // namespace

void websocket_upgrade(http_request& c, const str& request) {
    str head = message_head(request);
    str target = head.field(1, ' ');
    str domain_name, user_name, sid;
    get_query_params3(query_of(target), str("domain"), domain_name, str("user"), user_name, str("sid"), sid);
    if (!sid.empty()) {
        // The Origin check is given only the connection, so the session must be on it first.
        c.set_session(sid);
        if (!session_origin_admits(c)) return;
    }
    bool anonymous = ctrl_read_registry(setting_allow_wrtc_trunk) == "true" && target.left(19) == "/usr_callbutton.htm";
    // restore_session() stands first so that it runs for the click-to-call page too.
    if (!c.restore_session(target) && !anonymous && c.user_id == 0) {
        c.send_error_page(str("403 Forbidden"), str("Forbidden"), str("Session not found"));
        return;
    }
    if (request_header(head, "Sec-WebSocket-Version").to_int() <= 12) return;
    choose_identity(c, domain_name, user_name);
    log_attached_lazy(log_category::webserver, 6, [&] {
        return log_attached_line{str("Websocket connection %d", format_arg_int(c.connection_id)), head};
    });
    // Puts the bytes that came behind the request ahead of what is already buffered, keeping their
    // order of arrival.
    c.input = message_body(request) + c.input;
    str extension = accept_extensions(c, request_header(head, "Sec-WebSocket-Extensions"));
    response_head handshake(c, 101, "WebSocket Protocol Handshake");
    handshake.lines("Upgrade: websocket\r\nConnection: Upgrade\r\n").lines(extension);
    const str answer =
        handshake.field("Sec-WebSocket-Accept", websocket_accept_key(request_header(head, "Sec-WebSocket-Key")))
            .finish();
    log_attached_lazy(log_category::webserver, 9, [&] { return log_attached_line{str("Switch to websocket"), answer}; });
    c.send(answer);
    c.protocol = listener_protocol::websocket;
    arm_websocket_ping(c, websocket_first_ping_s);
    c.remove_timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(websocket_first_removal_s)),
                            callback_argument(remove_http, c.connection_id));
    if (notice_hooks().post_user_state) notice_hooks().post_user_state(c.user_id, c.domain_id);
    // Comes last: frames already buffered are handled here without waiting for more bytes.
    c.process_websocket_input();
}
