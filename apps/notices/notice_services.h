// What the notices need of the subsystems around them: the web server's
// WebSocket clients (chat entries and missed-call counts reach an
// account's open browsers and apps at once), the app pushes, the missed
// calls of the call list, the agent groups, the presence code's user
// state and the accounts' languages.  A slot that is not installed reads as nothing: no clients, no
// managers, not logged in, no missed calls, no push and no post.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

// An open WebSocket connection of the web server, its logged-in account and
// the push token of the app that holds it (empty for a browser).
struct web_client {
    int32_t connection = 0;
    int32_t account = 0;
    str app_token;
};

struct notice_services {
    // The web server's WebSocket connections in ascending connection id.
    std::vector<web_client> (*websocket_clients)() = nullptr;
    // One text frame to the connection; nothing waits for an answer.
    void (*send_websocket_text)(int32_t connection, const str& text) = nullptr;
    // Wakes the app of the token about a chat entry.
    void (*push_chat_notification)(const str& token, const str& text, const str& partner, const str& title) = nullptr;
    // The account's missed calls of the last `seconds`, unread and not
    // deleted.
    int32_t (*count_recent_missed_calls)(int32_t account, int32_t seconds) = nullptr;
    // The accounts that manage the agent group, in ascending id.
    std::vector<int32_t> (*agent_group_managers)(int32_t group) = nullptr;
    // Whether the account is a logged-in agent of an agent group.
    bool (*is_agent_of_any_acd)(int32_t account) = nullptr;
    // Posts the account's user state to the domain's status URLs.
    void (*post_user_state)(int32_t account, int32_t domain) = nullptr;
    // The extension's do-not-disturb state to the WebSocket clients that
    // watch it.
    void (*send_dnd_blf_event)(int32_t account) = nullptr;
    // The account's own language (its setting, else its domain's).
    str (*account_language)(int32_t account) = nullptr;
    // Provisioning: whether the device descriptions of the domain (else of
    // the system) list the User-Agent as one that wants message waiting
    // without subscribing.
    bool (*user_agent_wants_mwi)(int32_t domain, const str& user_agent) = nullptr;
    // Web: this installation's identification at the push relay.
    str (*push_code)() = nullptr;
};
notice_services& notice_services_to_install();
const notice_services& notice_hooks();

// The span of the missed-call count that the web clients show, in seconds.
constexpr int32_t missed_calls_window = 86400;

// The WebSocket clients of the web server; none while it has no slot.
std::vector<web_client> websocket_clients();
