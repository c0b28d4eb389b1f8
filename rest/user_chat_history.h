// /rest/user/{account}/chat-history: the extension's conversations, newest
// message first (equal stamps in row order), each with the peer's number
// or account name, its name (the peer account's display name, else the
// address books' name of the number), whether it holds unread messages
// and the stamp of its newest message.  GET only; "page" from 1, "size"
// 10 by default and at most 1000, "new" keeps conversations whose unread
// mark equals it, "api" 2 or more answers the object form.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

constexpr int32_t chat_history_default_size = 10;
constexpr int32_t chat_history_size_limit = 1000;

void rest_user_chat_history(http_request& connection, int32_t account, const str& method, const str& query);
