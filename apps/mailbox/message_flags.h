// The flag list of a message (its "urgent" column: the words "deleted",
// "urgent" and "private") and the clean-ups of a mailbox call: messages
// the owner marked deleted, messages the owner composed and never sent,
// and hearing every copy of one message.
//
// Every write of a flag list stores its distinct words in byte order,
// joined by single blanks.
//
// Hazards: control half only, under `ctrl_run_mutex`.  The row sets are
// taken before the first deletion.
#pragma once

#include <cstdint>

#include "core/str.h"

// Adds (or removes) the word; the list is rewritten in sorted form either way.
void add_message_flag(int32_t message, const str& word);
void remove_message_flag(int32_t message, const str& word);
// Deletes every message of the account (any type) flagged "deleted".
// Message waiting is the caller's.
void purge_deleted_messages(int32_t account);
// Deletes the account's composed, unsent messages (type "msg").
void purge_composed_messages(int32_t account);
// Every copy of a call's message becomes heard, and each owner's message
// waiting is recounted.  An empty call id names no copies: nothing changes.
void mark_call_messages_read(const str& call_id);
