/*
 * Takes one JSON text from a client's WebSocket and runs the command that its "action" names.
 * process_websocket_command logs the text, drops null messages, finds the row in the command table
 * and calls the row's handler only when admits accepts the connection's tier and account. Handlers
 * for keep-alive, tokens, ringtones, chat and video do their work here; the others forward to
 * function slots in one shared struct that other modules fill.
 */
#include "web/browser_clients/websocket_commands.h"

#include <set>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/permission_checks.h"
#include "core/json.h"
#include "core/log.h"
#include "db/db_table.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "net/ip_adr.h"
#include "provisioning/ringtones.h"
#include "sip/packet_log.h"
#include "sip/sip_output.h"
#include "system/location_scope.h"
#include "web/browser_clients/websocket_clients.h"
#include "web/browser_clients/websocket_frames.h"
#include "web/connection_services.h"
#include "web/http_request.h"

namespace {

// The one set of slots behind both accessors near the end. A slot that is filled serves the next
// command at once; the forwarders below test it for null on each call.
websocket_command_services installed;

// Compared with == against the vendor entry of a ringtone, so the ".*" is literal text and not a
// pattern.
constexpr const char* browser_client_ua = "Zelbo-WebRTC.*";

using handler = void (*)(http_request& c, const str& action, const json_value& message);

// Logs a received message by one of two routes. A peer on the SIP watch list goes to the packets
// log at level 5 whatever the webserver level is; other peers are logged only at webserver level
// 9, with the global and the domain log decided separately. Domain ids below 1 skip the domain
// log.
void log_reception(const http_request& c, const str& text) {
    str line;
    if (on_sip_watchlist(ip_bytes_to_string(c.peer.address, false))) {
        line = str("Received on websocket %d", format_arg_int(c.connection_id));
        log_add_message_global(log_category::packets, 5, c.domain_id, line, text);
        if (c.domain_id >= 1 && log_enabled_domain(log_category::webserver, 9, c.domain_id))
            log_add_message_domain(log_category::webserver, 9, c.domain_id, line, text);
        return;
    }
    // Both levels are asked before the line is formatted, so that a message nobody logs costs no
    // string work.
    bool global = log_enabled(log_category::webserver, 9);
    bool own = c.domain_id >= 1 && log_enabled_domain(log_category::webserver, 9, c.domain_id);
    if (!global && !own) return;
    line = str("Received websocket %d", format_arg_int(c.connection_id));
    if (global) log_add_message_global(log_category::webserver, 9, c.domain_id, line, text);
    if (own) log_add_message_domain(log_category::webserver, 9, c.domain_id, line, text);
}

// {"action":"x","data":null} and the like carry nothing.
bool is_null_message(const str& text) { return text.field(2, ':').field(0, '}') == "null"; }

void presence(http_request& c, const str& action, const json_value& message) {
    if (installed.presence_command) installed.presence_command(c, action, message);
}
void call_control(http_request& c, const str& action, const json_value& message) {
    if (installed.call_command) installed.call_command(c, action, message);
}
void browser_call(http_request& c, const str& action, const json_value& message) {
    if (installed.browser_call_command) installed.browser_call_command(c, action, message);
}

// Starts the ping cycle: when the timer runs out websocket_refresh sends a ping, and the client's
// pong then arms the next ping and the removal timer (websocket_frames.cpp).
void avoid_disconnect(http_request& c, const str&, const json_value&) {
    arm_websocket_ping(c, websocket_first_ping_s);
}

void remove_registration(http_request& c, const str&, const json_value&) {
    const connection_services& services = web_connection_services();
    if (services.cleanup_webrtc) services.cleanup_webrtc(c);
}

// The token is the Call-ID of the connection's own registration and nothing from the message, so a
// client drops only its own push row. Without the hook or a registration the token is empty and no
// row is touched.
void remove_token(http_request& c, const str&, const json_value&) {
    str token = installed.registration_call_id ? installed.registration_call_id(c.connection_id) : str();
    if (token.empty()) return;
    db_table& tokens = memory_table(table_id::fcmregs);
    if (int row = tokens.find(str("token"), token); row != 0) tokens.delete_row(row);
}

void keepalive(http_request& c, const str&, const json_value&) {
    c.send_websocket_frame(1, str(R"({"wskeepalive":"true"})"));
}

// The set sorts the texts and keeps each once: tones with the texts "b", "a", "b" give a list of
// "a" and "b". The list goes to all open connections of the account, not just the asking one; a
// connection without an account gets nothing, as account 0 is refused by the send.
void send_ringtones(http_request& c, const str&, const json_value&) {
    std::set<str> names;
    for (const auto& [name, tone] : ringtones())
        for (const ringtone_vendor& vendor : tone.vendors)
            if (vendor.ua == browser_client_ua) names.insert(vendor.text);
    json_value list;
    json_value::item_list& items = list.set_array();
    for (const str& name : names) {
        json_value entry;
        entry.set_string(name);
        items.push_back(entry);
    }
    id_set none;
    send_to_user_websockets(c.user_id, str("{\"ringtones\":%s}", format_arg_str(json_value::print(list))), none);
}

// The open WebSocket connections of the account, in ascending id; none for
// account 0.
std::vector<http_request*> account_connections(int32_t account) {
    // The pointers lead into the connection map, so they are for use at once, before a connection
    // can be removed.
    std::vector<http_request*> found;
    if (account == 0) return found;
    for (auto& [id, other] : connection_map())
        if (other.protocol == listener_protocol::websocket && other.user_id == account && !other.closed)
            found.push_back(&other);
    return found;
}

// The sender of a chat or video message is the connection's own account,
// whatever "src" the message names.
void chat(http_request& c, const str&, const json_value& message) {
    // An unknown name gives account 0, for which account_connections returns no one. Unlike a
    // video message, a chat wakes no device by push.
    int32_t recipient = find_account(c.domain_id, message.get_string(str("dest")));
    str frame("{\"action\":\"chat\",\"dest\":%j,\"message\":%j}", format_arg_str(account_name(c.user_id)),
              format_arg_str(message.get_string(str("message"))));
    for (http_request* other : account_connections(recipient)) other->send_websocket_frame(1, frame);
}

// Passes the room to the recipient's open connections, and falls back to the push registrations
// only when there are none.
void video(http_request& c, const str&, const json_value& message) {
    const int32_t sender = c.user_id;
    const str src = account_name(sender);
    str room = message.get_string(str("room"));
    int32_t recipient = find_account(c.domain_id, message.get_string(str("dest")));
    if (recipient == 0) return;
    str name("%s %s", format_arg_str(get_account_setting(sender, str("first_name"))),
             format_arg_str(get_account_setting(sender, str("display_name"))));
    str frame("{\"action\":\"video\",\"name\":%j,\"source\":%j,\"room\":%j}", format_arg_str(name), format_arg_str(src),
              format_arg_str(room));
    std::vector<http_request*> open = account_connections(recipient);
    for (http_request* other : open) other->send_websocket_frame(1, frame);
    // One open connection is enough to skip the push, even if other devices of the recipient are
    // offline. Without the app permission nobody is woken.
    if (!open.empty() || !has_permission(recipient, str(permission_word::app))) return;
    db_table& tokens = memory_table(table_id::fcmregs);
    for (int row : tokens.select(str("user"), str(recipient, 0)))
        send_app_wakeup(c.domain_id, tokens.get(row, str("token")), frame, room, src, name);
}

// Whether a command needs the connection's own account (an extension's:
// an administrator's session has none) beyond its tier.
enum class account_use { none, own_account };

struct command {
    const char* action;
    handler run;
    access_tier tier;  // the lowest tier of the connection's session it serves
    account_use needs = account_use::none;
};

using tier = access_tier;
constexpr account_use own_account = account_use::own_account;

// In the order they are compared.
// clang-format off
constexpr command commands[] = {
    {"get-users",           presence,            tier::user},
    {"blf",                 presence,            tier::anyone},
    {"avoid-disconnect",    avoid_disconnect,    tier::anyone},
    {"remove-registration", remove_registration, tier::anyone},
    {"remove-token",        remove_token,        tier::anyone},
    {"wskeepalive",         keepalive,           tier::anyone},
    {"add-to-crm",          call_control,        tier::anyone},
    {"make-call",           call_control,        tier::anyone},
    {"blind-transfer",      call_control,        tier::anyone},
    {"blind-transfer2",     call_control,        tier::anyone},
    {"hold-call",           call_control,        tier::anyone},
    {"att-transfer",        call_control,        tier::anyone},
    {"att-transfer2",       call_control,        tier::anyone},
    {"conference",          call_control,        tier::anyone},
    {"accept-call",         call_control,        tier::anyone},
    {"clear-call",          call_control,        tier::anyone},
    {"sip-busy",            browser_call,        tier::anyone},
    {"rec-call",            call_control,        tier::anyone},
    {"sip-register",        browser_call,        tier::user, own_account},
    {"user-calls",          presence,            tier::user},
    {"own-calls",           presence,            tier::user},
    {"ringtones",           send_ringtones,      tier::anyone},
    {"orbit-calls",         presence,            tier::user},
    {"domain-calls",        presence,            tier::user},
    {"system-calls",        presence,            tier::system_admin},
    {"sdp-packet",          browser_call,        tier::user, own_account},
    {"sip-ringing",         browser_call,        tier::user, own_account},
    {"sdp-200ok",           browser_call,        tier::anyone},
    {"sip-ack",             browser_call,        tier::user, own_account},
    {"sip-bye",             browser_call,        tier::user, own_account},
    {"sip-info",            browser_call,        tier::user, own_account},
    {"ice-candidate",       browser_call,        tier::user, own_account},
    {"bye-response",        browser_call,        tier::user, own_account},
    {"cancel-response",     browser_call,        tier::user, own_account},
    {"wrtc-hold",           browser_call,        tier::user, own_account},
    {"web-sdp-packet",      browser_call,        tier::anyone},
    {"web-endcall",         browser_call,        tier::anyone},
    {"web-bye-response",    browser_call,        tier::anyone},
    {"web-info",            browser_call,        tier::anyone},
    {"chat",                chat,                tier::user, own_account},
    {"video",               video,               tier::user, own_account},
    {"fcm-reply",           browser_call,        tier::anyone},
    {"mute",                call_control,        tier::anyone},
};
// clang-format on

bool admits(http_request& c, const command& entry) {
    // The tier is asked for anew with each message rather than kept from the start of the
    // connection.
    if (!tier_reaches(caller_tier(c, c.domain_id), entry.tier)) return false;
    // The tier alone is not enough for such rows: an administrator's session without an account
    // has user_id 0, so its "chat" is dropped while "get-users" still runs.
    return entry.needs == account_use::none || (c.user_id != 0 && c.domain_id != 0);
}

}  // namespace

websocket_command_services& websocket_command_services_to_install() { return installed; }
const websocket_command_services& websocket_command_hooks() { return installed; }

void process_websocket_command(http_request& c, const str& text) {
    log_reception(c, text);
    // Logging comes first, so dropped messages can be seen in the log too. The test works on the
    // raw text, before JSON is parsed: {"action":"x","data":null} split at ':' has null} as its
    // third piece, and cut at '}' that is null.
    if (is_null_message(text)) return;
    json_value message(text);
    str action = message.get_string(str("action"));
    location_scope scope("Websocket action", action);
    for (const command& entry : commands) {
        if (!(action == entry.action)) continue;
        // The search ends at the first matching name whether or not the caller is admitted, so a
        // refused command is not reported as an unknown action.
        if (admits(c, entry)) entry.run(c, action, message);
        return;
    }
    log_domain_message(log_category::webserver, 5, c.domain_id, "Received unknown action %s", format_arg_str(action));
}

// Built from the same rows that the dispatcher compares, so the list follows the table when a row
// changes.
std::vector<websocket_command_policy> websocket_command_policies() {
    std::vector<websocket_command_policy> out;
    for (const command& entry : commands)
        out.push_back({entry.action, entry.tier, entry.needs == account_use::own_account});
    return out;
}
