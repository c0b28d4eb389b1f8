// Presence events to browser and app clients over their WebSocket: the busy
// lamp of watched accounts ("blf" with "calls"), their do-not-disturb,
// chat and message-waiting states, and "user-change" to the clients that
// follow an account's calls.
//
// The subscriber sets hold connection ids, never pointers: every sender
// looks each id up among the open connections and drops the ids whose
// connection has gone.  Each event text is built once per account and level.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "core/str.h"
#include "presence/dialog_state.h"

// What a watcher's busy lamp shows: 3 with pickup, 2 with caller ids, 1 the
// state only, 0 nothing.
struct blf_watch {
    int32_t connection = 0;
    int32_t level = 0;
    auto operator<=>(const blf_watch&) const = default;
};

std::map<int32_t, std::set<blf_watch>>& blf_sockets();
std::map<int32_t, std::set<int32_t>>& dnd_sockets();
std::map<int32_t, std::set<int32_t>>& mwi_sockets();
std::map<int32_t, std::set<int32_t>>& user_call_subscriptions();

void update_blf_subscriptions(int32_t connection, int32_t domain, int32_t user, const std::vector<int32_t>& accounts,
                              bool add);
void watch_account_calls(int32_t domain, int32_t account, int32_t connection, bool on);
void send_blf_event(int32_t domain, int32_t account, const presence::dialog_list& list);
str blf_event_for(int32_t domain, int32_t account, int32_t level);
str blf_event_json(int32_t domain, int32_t account, const presence::dialog_list& list, int32_t level);
void send_dnd_event(int32_t domain, int32_t account);
void send_chat_event(int32_t domain, int32_t account);
void send_mwi_event(int32_t domain, int32_t account);
str dnd_event_json(int32_t domain, int32_t account);
str chat_event_json(int32_t domain, int32_t account);
str mwi_event_json(int32_t domain, int32_t account);
void send_user_change(int32_t domain, int32_t account);
bool has_calls_watchers(int32_t account);

// The open WebSocket connections now, and one text frame to one of them.
std::set<int32_t> open_connection_ids();
void send_connection_text(int32_t connection, const str& text);
