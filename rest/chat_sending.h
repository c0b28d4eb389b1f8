// Chat messages that the system sends for one of its accounts: stored in
// the sender's conversation (tables "chist" and "chat"), then delivered by
// the kind of destination.  Another extension gets a received copy, the
// frame {"action":"chat",...} on its WebSocket connections and a push to
// each of its apps that holds no connection (with the permission "app");
// a paging group that the sender may page speaks the text; any other
// destination leaves as SMS, or as MMS with an attachment, through the
// SMS script, from the sender's SMS number.
//
// The body is "application/json" (the message object) or
// "multipart/related" (one JSON part and at most one attachment part, the
// last one given; Base64 parts decoded).  Only a message of "type" "text"
// is delivered; any other is only stored.
//
// Safe forms: an account destination ("@" and an id) must be an account of
// the sender's domain, else nothing is stored and the result is 0.  The
// sender's language enters a paging play list only when it is a plain
// language name, else the domain's language is used.  Push requests go to
// the setting push_url and to nothing while it is empty; their tokens are
// never logged.
//
// Control half only, under `ctrl_run_mutex` (REST requests on the main
// thread, call events on the control timer thread).
#pragma once

#include <cstdint>

#include "core/str.h"

// Stores and delivers one message; the id of the sender's "chat" row, 0
// when the message was refused (also for an empty destination) or cannot
// leave.
int32_t send_chat_message(int32_t domain, int32_t account, const str& destination, const str& content_type,
                          const str& body);
// Where the account's chat row with an attachment is downloaded.
str chat_attachment_url(int32_t domain, int32_t account, int32_t row);
// Deletes the oldest messages of the conversation beyond the setting
// chat_history_length (all of them for 0 or less).
void trim_chat_history(int32_t conversation);
// One push notification about a chat message to the app of the token.
void push_chat_notification(const str& token, const str& text, const str& peer, const str& title);
