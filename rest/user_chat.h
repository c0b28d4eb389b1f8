// /rest/user/{account}/chat?number=N: the extension's conversation with
// the peer N (a number, or an account name of the domain).
//
// GET lists its messages (all; "last=true" the newest only; "last=+ID[/K]"
// the K messages after ID; "last=-[ID][/K]" the K, 25 by default, before
// ID, or the last K), "read=true" marking it read first.  GET with "id"
// serves a message's attachment; POST sends the body as a chat message
// (the row id, "false" when it could not leave); DELETE removes the
// conversation, or with "id" one message (the other party's copy stays).
// Only the account's own conversations are reached by "id".
//
// Safe form: an attachment is served with "X-Content-Type-Options:
// nosniff" and "Content-Security-Policy: sandbox", and one whose type is
// no image, audio or video type as an "application/octet-stream"
// download, so that no sender chooses what runs on the system's origin.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

constexpr int32_t chat_page_default_count = 25;

void rest_user_chat(http_request& connection, int32_t account, const str& method, const str& body,
                    const str& content_type, const str& query);
// One message of the account's conversation as a list item.
str chat_item_json(int32_t row, int32_t domain, int32_t account);
