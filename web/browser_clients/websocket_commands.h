// The JSON commands that browser and app clients send over their
// WebSocket: {"action": ..., members}.
//
// Each message is logged on reception, dropped when its third ':'-field
// (cut at '}') is "null", then dispatched by its "action" through an
// ordered table whose rows name the lowest tier of caller each command
// serves; an unknown or missing action is logged ("Received unknown
// action %s") and the connection stays.  Answers go back as text frames.
// Handled here: "avoid-disconnect", "remove-registration", "remove-token",
// "wskeepalive", "ringtones", "chat" and "video".  The presence commands,
// the call control and the browser calls go to the slots below, which do
// nothing until their owners install them.
//
// "chat" and "video" whose "dest" names no account of the domain deliver
// nothing (not to the anonymous connections).  Their sender is the
// connection's own account (its name in "dest" of a chat and "source" of a
// video message), never the "src" that the message names.
//
// Control half under ctrl_run_mutex, on the connection's input.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "web/http/access_tiers.h"

struct http_request;
class json_value;

struct websocket_command_services {
    // "get-users" (logged in), "blf", "user-calls", "own-calls",
    // "orbit-calls", "domain-calls" and "system-calls".
    void (*presence_command)(http_request& connection, const str& action, const json_value& message) = nullptr;
    // "add-to-crm", "make-call", the transfers, "hold-call", "conference",
    // "accept-call", "clear-call", "rec-call" and "mute".
    void (*call_command)(http_request& connection, const str& action, const json_value& message) = nullptr;
    // "add-to-crm" for a call of the connection's domain in which its user
    // has a leg: the user's CRM records the call with that number and
    // description.
    void (*add_to_crm)(int32_t call, int32_t domain, int32_t account, const str& number,
                       const str& description) = nullptr;
    // The browser calls ("sip-register", "sdp-packet", "web-info", ...);
    // those that need an account reach it only with one.
    void (*browser_call_command)(http_request& connection, const str& action, const json_value& message) = nullptr;
    // The Call-ID of the connection's browser registration, which its app
    // uses as push token; empty without one.
    str (*registration_call_id)(int32_t connection) = nullptr;
};
websocket_command_services& websocket_command_services_to_install();
const websocket_command_services& websocket_command_hooks();

// One received text or binary message of the connection.
void process_websocket_command(http_request& connection, const str& text);

// The table's policy of every command, in the order compared: the lowest
// tier of caller it serves (the connection's Basic credentials or session,
// web/http/access_tiers.h), and whether it also needs the connection's own
// account.  A command of a lower tier is dropped without a word.
struct websocket_command_policy {
    const char* action;
    access_tier tier;
    bool own_account;
};
std::vector<websocket_command_policy> websocket_command_policies();
