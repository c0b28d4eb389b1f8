// SMS and MMS received from outside numbers, handed in by the script that
// talks to the SMS provider: each is filed into the chat conversation
// ("chist", one per pair of numbers; "chat", one row per entry) of the
// account that owns the receiving number, so a reply from the same number
// reaches the same account again.
//
// The web server's WebSocket connections and the app pushes are not there
// yet: no agent of an agent group counts as online (its managers get the
// received-SMS notice instead), and an extension's entry is stored without
// a frame or push.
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
