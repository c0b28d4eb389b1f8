// The open WebSocket connections as the rest of the system reaches them:
// by account (events for every browser and app of a user) and by
// connection id (an event for one client).
//
// Control half under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <vector>

#include "core/id_set.h"
#include "core/str.h"

struct web_client;

// Sends the text frame to every open WebSocket connection logged in as the
// account.  The "fcmregs" rows whose token is the push token of one of
// those connections are taken out of `push_ids`, so that the caller does
// not also wake a device that is connected.  True when a connection got it.
bool send_to_user_websockets(int32_t account, const str& text, id_set& push_ids);
// The same without push registrations to sort out.
void notify_account_web_clients(int32_t account, const str& json);
// Closes every WebSocket connection logged in as the account (its
// extension is handed to a new user).
void close_account_websockets(int32_t account);
// The open WebSocket connections in ascending id, with account and push
// token.
std::vector<web_client> open_websocket_clients();
// One text frame to the connection, when it is an open WebSocket
// connection.
void send_websocket_text(int32_t connection, const str& text);
// The caller-ID event of a leg's new caller-ID to the WebSocket connection
// whose id is given as text: {"action":"callerid","callid","assertedid",
// "name","number"} with the display name and user part of the caller-ID.
void send_caller_id_event(const str& connection, const str& call_id, const str& caller_id);

// "conf-add-id" to every connection that merged the call into a room.
void send_conference_joined(int32_t call, const str& from, const str& to, const str& inbound);
// "conf-remove-id" to those connections, which then forget the call.
void send_conference_left(int32_t call, const str& from, const str& to);
