// Instant messages from one account to another: one SIP MESSAGE to every
// registered contact of the recipient, paced so that at most five messages
// are in flight.
//
// The control half decides the destinations (the Call-IDs of the
// recipient's bindings) and posts the request to the server half, which
// reports back every response by the message's own Call-ID.  A message
// leaves the flight list with the first response from any of its contacts,
// or unanswered once it is more than a second old (the sweep looks at the
// head of the list only, at every new message and every response).
//
// Safe forms: messages keep their arrival order, so a new message joins the
// waiting ones rather than overtaking them, and every place that frees up
// goes to the oldest waiting message; at most 1 000 messages wait, and one
// beyond that is dropped (logged, and its sender's count is 0).
//
// Nothing is stored: a restart empties both lists.  Control half only,
// under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

inline constexpr int32_t instant_messages_in_flight = 5;
inline constexpr int32_t instant_messages_waiting_limit = 1000;

// Sends (or queues) one message; the number of the recipient's registrations
// addressed (0 when it has none, or when the message was dropped).  An empty
// subject adds no "Subject" header.
int32_t send_instant_message(int32_t sender, int32_t recipient, const str& body, const str& content_type,
                             const str& subject);
// A response to the MESSAGE of the Call-ID arrived (any status but 100).
void send_queued_instant_messages(const str& call_id);
// {"sent_messages":N,"waiting_messages":M}, the memory report's "ctd".
str instant_message_counters_json();
// Empties both lists.
void reset_instant_messages();

// The channel handlers of messages 34 (a MESSAGE a phone sent to another
// account) and 35 (a response to a MESSAGE the system sent).
void ctrl_on_instant_message(const str& payload);
void ctrl_on_message_answered(const str& payload);
