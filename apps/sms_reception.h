// SMS and MMS received from outside numbers, handed in by the script that
// talks to the SMS provider: each is filed into the chat conversation
// ("chist", one per pair of numbers; "chat", one row per entry) of the
// account that owns the receiving number, so a reply from the same number
// reaches the same account again.
//
// An entry reaches the owner's open WebSocket clients as a "chat" frame at
// once, and the owner's other apps by push.  A message to an agent group
// goes to its last handling agent when that one is online, else to the
// first online agent; with no agent online the group's managers get the
// received-SMS notice and nothing is stored.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

void receive_sms(const str& sender, const str& recipient, const str& text);
void receive_mms(const str& sender, const str& recipient, const str& text, const str& content_type, const str& content);
// Stores the entry in the conversation of the owner's domain (created when
// new) with the handling account as its last handler.
void deliver_sms_to_chat(int32_t owner, int32_t handler, const str& sender, const str& recipient, const str& text,
                         const str& content_type, const str& content);
// The account whose SMS number is exactly the text; 0 when none.
int32_t find_sms_number_account(const str& number);
