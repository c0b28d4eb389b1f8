// Message waiting: the voicemail state of an account ("vm_indicator", the
// Voice-Message text of RFC 3842) and its delivery to the account's phones
// (NOTIFY of "message-summary"), its desk-phone key, its open apps and the
// push relay.
//
// The state changes only through `update_mwi`; storing it through the
// account-settings writer sets off `notify_new_voicemail` once, so a recount
// without a change sends nothing.  The same sending path carries the other
// event bodies of single registrations (`send_mwi_notify`).
//
// Hazards: control half only, under `ctrl_run_mutex`.  NOTIFYs and HTTP
// requests leave asynchronously; nothing here waits for them.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/http_message.h"

// Recounts the account's voicemail and, when the state text changed,
// stores it (which notifies the account's devices).
void update_mwi(int32_t account);
// The "application/simple-message-summary" body of the account's state.
str message_summary_body(int32_t account);
// Sends the account's state: to that registration alone, or with 0 to every
// device that wants it, the phone that forwards its registration to the
// account, the key of the domain's voicemail star code, the open apps and
// the push relay.
void notify_new_voicemail(int32_t account, int32_t registration);
// One event body to one registration, or with 0 to the registrations that
// want the event (subscriptions; for message summaries also the registered
// phones chosen by "mwi_notify" and the devices' "mwi-notify" patterns).
void send_mwi_notify(int32_t account, int32_t registration, const str& event, const str& content_type,
                     const str& body);
// Wakes the app of the token through the push relay; nothing without a
// relay URL (no outside host by default) or without a token.
void push_voicemail_notification(const str& token, const str& text, const str& title);
// Sends the registration's stored event body again, in the dialog of its
// (refreshed) subscription.
void resend_notify(int32_t registration);
// The completion of the mailbox's outgoing HTTP requests: logs the status.
void mailbox_web_callback(const str& context, const str& host, const str& path, int32_t status, const str& body,
                          const http_header_list& headers);
