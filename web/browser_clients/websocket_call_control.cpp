#include "web/browser_clients/websocket_call_control.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "apps/conference/conference_cobj.h"
#include "calls/adhoc_recording.h"
#include "calls/attended_transfer.h"
#include "calls/call_lookups.h"
#include "calls/call_state_times.h"
#include "calls/web_call_commands.h"
#include "channel/audio_posters.h"
#include "channel/call_posters.h"
#include "channel/ctrl_posters.h"
#include "core/json.h"
#include "core/log.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "web/browser_clients/websocket_commands.h"
#include "web/browser_clients/websocket_webrtc_commands.h"
#include "web/classic/call_clearing.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

db_table& legs() { return memory_table(table_id::legs); }
db_table& cobjs() { return memory_table(table_id::cobjs); }

int32_t leg_of_call_id(const str& call_id) { return call_id.empty() ? 0 : legs().find(str("cid"), call_id); }

int32_t call_of_leg(int32_t leg) { return legs().get(leg, str("ref")).to_int(); }

// A text that is no whole number names no call.
int32_t call_number(const str& text) { return text.is_integer() ? text.to_int() : 0; }

// The call of the leg with that Call-ID, else the text as a call number.
int32_t leg_or_call(const str& id) {
    int32_t leg = leg_of_call_id(id);
    return leg != 0 ? call_of_leg(leg) : call_number(id);
}

str primary_call_id(int32_t call) {
    int32_t primary = cobjs().get(call, str("leg")).to_int();
    return primary == 0 ? str() : legs().get(primary, str("cid"));
}

bool owns(const http_request& c, int32_t call) { return user_has_leg_in_call(call, c.user_id, c.domain_id); }

bool may_administer(const http_request& c, int32_t call) {
    return c.is_system_admin() || call_in_admin_domain(c.is_admin(), call, c.domain_id);
}

str session_value(const http_request& c, const char* name) {
    if (!c.has_session()) return str();
    const std::map<str, str>& properties = c.get_session().properties;
    auto found = properties.find(str(name));
    return found == properties.end() ? str() : found->second;
}

void make_call(http_request& c, const json_value& message) {
    if (c.user_id == 0) return;
    str own = account_name_addr(c.user_id);
    str address = own;
    if (int open = own.find_char('<'); open >= 0) address = own.mid(open + 1).field(0, '>').field(1, ':');
    websocket_make_call(address, message.get_string(str("to")));
}

void blind_transfer(http_request& c, const json_value& message) {
    int32_t call = leg_or_call(message.get_string(str("id")));
    if (!owns(c, call)) return;
    websocket_blind_transfer(c.user_id, primary_call_id(call), message.get_string(str("from")),
                             message.get_string(str("to")));
}

// From the leg the client names, which must be a Call-ID.
void blind_transfer_from_leg(http_request& c, const json_value& message) {
    str id = message.get_string(str("id"));
    int32_t leg = leg_of_call_id(id);
    if (leg == 0 || !owns(c, call_of_leg(leg))) return;
    websocket_blind_transfer(c.user_id, id, message.get_string(str("from")), message.get_string(str("to")));
}

void hold_call(http_request& c, const json_value& message) {
    int32_t call = leg_or_call(message.get_string(str("id")));
    if (!owns(c, call)) return;
    web_hold_call(c.user_id, primary_call_id(call));
}

void attended(http_request& c, const json_value& message) {
    int32_t leg_1 = leg_of_call_id(message.get_string(str("id")));
    int32_t leg_2 = leg_of_call_id(message.get_string(str("id2")));
    int32_t call_1 = call_of_leg(leg_1);
    int32_t call_2 = call_of_leg(leg_2);
    if (!owns(c, call_1) || !owns(c, call_2)) return;
    attended_transfer(call_1, leg_1, call_2, leg_2, str(), 0);
}

void accept_call(http_request& c, const json_value& message) {
    str id = message.get_string(str("id"));
    int32_t call = call_number(id);
    if (!may_administer(c, call) && !owns(c, call)) return;
    int32_t primary = call == 0 ? 0 : cobjs().get(call, str("leg")).to_int();
    int32_t answering = 0;
    if (primary != 0) {
        answering = first_active_leg(call_of_leg(primary), primary);
    } else if (int32_t leg = leg_of_call_id(id); leg != 0) {
        answering = first_active_leg(call_of_leg(leg), leg);
    }
    if (answering == 0) return;
    post_notify_talk(legs().get(answering, str("id")), str("talk"));
}

void clear_call_command(http_request& c, const json_value& message) {
    str id = message.get_string(str("id"));
    int32_t call = 0;
    if (int32_t leg = leg_of_call_id(id); leg == 0) {
        call = call_number(id);
    } else if (legs().get(leg, str("state")) == "terminated") {
        log_domain_message(log_category::webserver, 3, c.domain_id, "Leg %s was already terminated",
                           format_arg_str(id));
        return;
    } else {
        call = call_of_leg(leg);
    }
    bool admin = may_administer(c, call);
    str login = session_value(c, "login_name");
    str ip = session_value(c, "ip");
    if (!admin && !owns(c, call)) {
        log_domain_message(log_category::webserver, 4, c.domain_id, "No permission to clear call from user %s (%s)",
                           format_arg_str(login), format_arg_str(ip));
        return;
    }
    log_domain_message(log_category::webserver, 6, c.domain_id, "Request to delete call from %s (%s)",
                       format_arg_str(login), format_arg_str(ip));
    if (call == 0 || !cobjs().exists(call)) return;
    // The client's own browser call that was not answered yet is cancelled
    // first; without such a call on this connection nothing is hung up.
    if (message.get_string(str("connected")) == "false" && !cancel_own_webrtc_call(c, primary_call_id(call))) return;
    clear_call(call, admin);
}

void record_call(http_request& c, const json_value& message) {
    int32_t leg = leg_of_call_id(message.get_string(str("id")));
    if (!owns(c, call_of_leg(leg))) {
        log_message(log_category::sip, 2, "rec-call: Invalid user");
        return;
    }
    str mode = message.get_string(str("startstop"));
    if (mode == "on" || mode == "off") handle_record_request(legs().get(leg, str("id")), mode);
}

void mute(http_request& c, const json_value& message) {
    if (c.user_id == 0) return;
    bool muted = message.get_bool(str("muted"));
    for (int leg : legs().select(str("ext"), str(c.user_id, 0))) {
        if (cobjs().get(call_of_leg(leg), str("type")) != "conference") continue;
        str port = legs().get(leg, str("id"));
        log_domain_message(log_category::app, 8, c.domain_id, muted ? "Mute the leg %s" : "Unmute the leg %s",
                           format_arg_str(port));
        post_call_mute(port, muted, c.user_id);
    }
}

void add_to_crm(http_request& c, const json_value& message) {
    int32_t call = leg_or_call(message.get_string(str("id")));
    if (!owns(c, call) || !websocket_command_hooks().add_to_crm) return;
    websocket_command_hooks().add_to_crm(call, c.domain_id, c.user_id, message.get_string(str("sub")),
                                         message.get_string(str("des")));
}

// The client's leg moves into a copy of its call; a placeholder leg of the
// extension stays in the old call, so that the far party there is merged
// like the parties of the client's other calls.  Returns the copy.
int32_t split_own_leg_off(int32_t call, int32_t leg, int32_t extension) {
    std::map<str, str> row;
    cobjs().get_row(call, row);
    row.erase(str("id"));
    int32_t copy = cobjs().new_row(false);
    cobjs().set_row(copy, row, true);
    legs().set(leg, str("ref"), str(copy, 0), db_write::notify);
    cobjs().set(copy, str("leg"), str(leg, 0), db_write::notify);
    int32_t placeholder = legs().new_row(false);
    legs().set(placeholder, str("ext"), str(extension, 0), db_write::none);
    legs().set(placeholder, str("ref"), str(call, 0), db_write::notify);
    return copy;
}

bool is_open_room(int32_t account) {
    if (memory_table(table_id::users).get(account, str("type")) != "conferences") return false;
    int32_t settings = memory_table(table_id::users).get(account, str("id")).to_int();
    return memory_table(table_id::conferences).get(settings, str("type")) == "open";
}

// The named open room of the domain; without a name the open room with the
// highest account id.
int32_t conference_room(int32_t domain, const str& name) {
    if (!name.empty()) {
        int32_t room = find_account(domain, name);
        return room != 0 && is_open_room(room) ? room : 0;
    }
    int32_t room = 0;
    for (int32_t account : select_enabled_accounts2(str("domain"), str(domain, 0), str("type"), str("conferences")))
        if (is_open_room(account)) room = account;
    return room;
}

// The call keeps only `kept` and enters the room as a participant of the
// extension's conference.
void move_into_room(int32_t call, int32_t kept, int32_t room, int32_t extension) {
    update_call_state_times(call, str());
    move_call_into_room(call, kept, room, extension);
}

void conference(http_request& c, const json_value& message) {
    int32_t own_leg = leg_of_call_id(message.get_string(str("id")));
    int32_t named = call_of_leg(own_leg);
    if (own_leg == 0 || !owns(c, named)) return;
    // Only the client's own leg: naming the far party's leg must not merge
    // the calls of another extension.
    int32_t extension = legs().get(own_leg, str("ext")).to_int();
    if (extension != c.user_id || !account_is_extension(extension)) return;
    int32_t own_call = split_own_leg_off(named, own_leg, extension);

    int32_t room = conference_room(c.domain_id, message.get_string(str("room")));
    if (room == 0) {
        log_domain_message(log_category::app, 5, c.domain_id, "App conference: No suitable conference room found");
        return;
    }
    // The placeholder leg is among these: the far party of the named call
    // is merged like the parties of the extension's other calls.
    for (int32_t leg : legs().select(str("ext"), str(extension, 0))) {
        // A leg the extension has left (a placeholder of an earlier merge
        // among them) no longer makes its call one of the client's.
        if (leg == own_leg || legs().get(leg, str("state")) == "terminated") continue;
        int32_t call = call_of_leg(leg);
        int32_t far_party = first_active_leg(call, leg);
        // A call with no live party left has nothing to bring into the room.
        if (call == 0 || far_party == 0) continue;
        cobjs().set(call, str("leg"), str(far_party, 0), db_write::notify);
        c.conference_calls.try_emplace(call, c.connection_id);
        move_into_room(call, far_party, room, extension);
    }
    move_into_room(own_call, own_leg, room, extension);
}

struct call_command {
    const char* action;
    void (*run)(http_request& c, const json_value& message);
};

constexpr call_command call_commands[] = {
    {"add-to-crm", add_to_crm},
    {"make-call", make_call},
    {"blind-transfer", blind_transfer},
    {"blind-transfer2", blind_transfer_from_leg},
    {"hold-call", hold_call},
    {"att-transfer", attended},
    {"att-transfer2", attended},
    {"conference", conference},
    {"accept-call", accept_call},
    {"clear-call", clear_call_command},
    {"rec-call", record_call},
    {"mute", mute},
};

}  // namespace

void websocket_call_command(http_request& connection, const str& action, const json_value& message) {
    for (const call_command& entry : call_commands)
        if (action == entry.action) return entry.run(connection, message);
}
