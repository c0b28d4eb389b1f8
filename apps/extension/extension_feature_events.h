// The feature events of extensions: phones that subscribe to
// "as-feature-event" learn the extension's do-not-disturb state and its
// three call forwardings as CSTA event documents, one document alone or
// several in one multipart body, sent like the message-waiting notices.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// The documents of the flags that are set, in the order do-not-disturb,
// forward all, forward busy, forward no answer, to the registration (0: to
// every subscription of the account).  Only extensions are served; their
// WebSocket watchers get the do-not-disturb state whatever the flags.
void send_csta_dnd_forwarding_events(int32_t account, bool dnd, bool forward_all, bool forward_busy,
                                     bool forward_no_answer, int32_t registration);
// All four documents to one new or refreshed subscription.
void send_dnd_forwarding_events(int32_t account, int32_t registration);
// One document: "DoNotDisturbEvent", or "ForwardingEvent" of a kind
// ("forwardImmediate", "forwardBusy", "forwardNoAns").
str dnd_event_document(int32_t account);
str forwarding_event_document(int32_t account, const char* kind);
// The multipart body of several documents with the boundary.
str feature_event_multipart(const str& boundary, const str* documents, int count);
