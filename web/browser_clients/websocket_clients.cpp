/*
 * Reaches the open WebSocket connections by walking the shared connection map and picking those of
 * an account, those that merged a call, or one by its id. A frame's text is built once and handed
 * to each match, while closing goes through remove_http. A connection's push token comes from a
 * hook that another module installs and ties the connection to its push registration row.
 */
#include "web/browser_clients/websocket_clients.h"

#include "apps/notices/notice_services.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "web/browser_clients/websocket_commands.h"
#include "web/connection_lifetime.h"
#include "web/http_request.h"

namespace {

// A connection can stay in the map after its close frame with `closed` set, so the protocol test
// alone would still pick it.
bool is_open_websocket(const http_request& c) { return c.protocol == listener_protocol::websocket && !c.closed; }

str push_token(int32_t connection) {
    const websocket_command_services& hooks = websocket_command_hooks();
    return hooks.registration_call_id ? hooks.registration_call_id(connection) : str();
}

}  // namespace

bool send_to_user_websockets(int32_t account, const str& text, id_set& push_ids) {
    if (account == 0) return false;
    bool sent = false;
    for (auto& [id, c] : connection_map()) {
        if (!is_open_websocket(c) || c.user_id != account) continue;
        // An empty set has nothing left to take out, so the token lookup is spared; row 0 means
        // that the token has no registration.
        if (!push_ids.empty()) {
            str token = push_token(id);
            int row = token.empty() ? 0 : memory_table(table_id::fcmregs).find(str("token"), token);
            if (row != 0) push_ids.erase(row);
        }
        c.send_websocket_frame(1, text);
        sent = true;
    }
    return sent;
}

void notify_account_web_clients(int32_t account, const str& json) {
    id_set none;
    send_to_user_websockets(account, json, none);
}

void close_account_websockets(int32_t account) {
    if (account == 0) return;
    // The ids are collected first because remove_http takes connections out of the map that the
    // loop walks. `closed` is not tested, so half-closed connections go as well.
    std::vector<int32_t> ids;
    for (const auto& [id, c] : connection_map())
        if (c.protocol == listener_protocol::websocket && c.user_id == account) ids.push_back(id);
    for (int32_t id : ids) remove_http(id);
}

std::vector<web_client> open_websocket_clients() {
    std::vector<web_client> clients;
    for (const auto& [id, c] : connection_map())
        if (is_open_websocket(c)) clients.push_back(web_client{id, c.user_id, push_token(id)});
    return clients;
}

void send_websocket_text(int32_t connection, const str& text) {
    http_request* c = find_connection(connection);
    if (c && is_open_websocket(*c)) c->send_websocket_frame(1, text);
}

void send_caller_id_event(const str& connection, const str& call_id, const str& caller_id) {
    // Nine digits at most keep to_int in range: 999999999 fits 32 bits, a longer number might not.
    if (connection.empty() || !connection.is_number() || connection.length() > 9) return;
    name_addr parsed(caller_id);
    send_websocket_text(connection.to_int(), str("{\"action\":\"callerid\",\"callid\":%j,\"assertedid\":%j,\"name\":%j,\"number\":%j}",
                                                 format_arg_str(call_id), format_arg_str(caller_id),
                                                 format_arg_str(parsed.display_name()),
                                                 format_arg_str(parsed.uri().get_user())));
}

void send_conference_joined(int32_t call, const str& from, const str& to, const str& inbound) {
    str text("{\"action\":\"conf-add-id\",\"id\":%j,\"from\":%j,\"to\":%j,\"inbound\":%j}",
             format_arg_str(str(call, 0)), format_arg_str(from), format_arg_str(to), format_arg_str(inbound));
    for (auto& [id, c] : connection_map())
        if (is_open_websocket(c) && c.conference_calls.contains(call)) c.send_websocket_frame(1, text);
}

void send_conference_left(int32_t call, const str& from, const str& to) {
    str text("{\"action\":\"conf-remove-id\",\"id\":%j,\"from\":%j,\"to\":%j}", format_arg_str(str(call, 0)),
             format_arg_str(from), format_arg_str(to));
    for (auto& [id, c] : connection_map()) {
        // The erase comes before the open test, so that a closed connection forgets the call too.
        if (c.conference_calls.erase(call) == 0 || !is_open_websocket(c)) continue;
        c.send_websocket_frame(1, text);
    }
}
