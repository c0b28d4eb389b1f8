#include "web/connection_lifetime.h"

#include <vector>

#include "core/callback.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "system/location_scope.h"
#include "web/connection_services.h"
#include "web/http_request.h"

namespace {
void log_removal(const char* text, const http_request& c) {
    log_message(log_category::webserver, 6, text, format_arg_int(c.connection_id), format_arg_str(c.peer.to_string()));
}
}  // namespace

void remove_http(int32_t id) {
    location_scope scope("Remove HTTP");
    http_request* c = find_connection(id);
    if (!c) return;
    const connection_services& services = web_connection_services();
    switch (c->protocol) {
        case listener_protocol::csta:
            if (services.csta_remove_session) services.csta_remove_session(c->session_id);
            log_removal("Delete CSTA connection %d from %s", *c);
            break;
        case listener_protocol::sip:
            if (services.sip_stream_closed) services.sip_stream_closed(*c);
            log_removal("Delete SIP connection %d from %s", *c);
            break;
        case listener_protocol::ftp: {
            auto socket = c->params.find(str("socket"));
            if (socket != c->params.end()) close_ftp_passive_listener(socket->second.to_int());
            log_removal("Delete FTP connection %d from %s", *c);
            break;
        }
        case listener_protocol::ftp_data:
            log_removal("Delete FTP DATA connection %d from %s", *c);
            break;
        case listener_protocol::websocket:
            log_removal("Delete websocket connection %d from %s", *c);
            if (services.remove_browser_registration) services.remove_browser_registration(id);
            break;
        case listener_protocol::web:
        case listener_protocol::http:
        case listener_protocol::ldap:
        case listener_protocol::tunnel:
            log_removal("Delete HTTP connection %d from %s", *c);
            break;
    }
    if (services.forget_tunnelled_connection) services.forget_tunnelled_connection(id);
    std::vector<int32_t> relayed;
    if (services.forget_tunnel_connection) relayed = services.forget_tunnel_connection(id);
    connection_map().erase(id);
    if (services.forget_connection_subscriptions) services.forget_connection_subscriptions(id);
    if (services.forget_async_sip_connection) services.forget_async_sip_connection(id);
    // A removed tunnel's clients go at once, not at their idle time-out;
    // their close frames have no tunnel left to travel and are dropped.
    for (int32_t client : relayed) remove_http(client);
}

void slowdown(http_request& c, int32_t seconds) {
    if (seconds <= 0) return;
    ctrl_run_mutex.must_own("slowdown", 1);
    c.slowed_down = true;
    c.slowdown_timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(seconds)),
                              callback_argument(resume, c.connection_id));
}

void resume(int32_t id) {
    location_scope scope("Resume HTTP");
    http_request* c = find_connection(id);
    if (!c) return;
    c->slowed_down = false;
    c->flush();
}

void close_ftp_passive_listener(int32_t port) {
    if (port == 0) return;
    std::list<listener_entry>& listeners = listener_list();
    for (auto it = listeners.begin(); it != listeners.end(); ++it) {
        if (it->type == listener_protocol::ftp_data && it->port() == port) {
            listeners.erase(it);
            return;
        }
    }
}
