// Dialog-info documents (RFC 4235, "application/dialog-info+xml") and their
// delivery to one "dialog" subscription, and the answer to a new or
// refreshed subscription.
//
// A watcher without pickup permission on a ringing call sees it busy and no
// target; phones whose User-Agent begins with "tuvo" get the ringing call
// alone.  Both adjust a copy that the caller owns, never the stored state,
// with one exception kept on purpose: a new "tuvo" subscription reduces the
// stored state itself, so that the next recalculation finds a change and
// tells every subscriber again.
//
// Hazards: control half only, under `ctrl_run_mutex`.  Every text from a
// peer (names, tags, Call-IDs) is escaped for XML.
#pragma once

#include <cstdint>

#include "presence/dialog_state.h"

str format_dialog_info(const presence::dialog_list& list, const str& entity);
// Empty when display and identity are both empty.
str format_dialog_participant(const char* name, const str& display, const str& identity, const str& target,
                              bool rendering);
// Adjusts the list for the subscriber of the registration row and sends the
// document to that subscription.
void send_dialog_info(int32_t account, int32_t row, presence::dialog_list& list, const str& entity);
void reduce_to_ringing_dialog(int32_t row, presence::dialog_list& list);
// The URI of the name-addr in the row's "to": the document's entity.
str subscription_entity(int32_t row);
void notify_dialog_subscription(int32_t account, int32_t row);
