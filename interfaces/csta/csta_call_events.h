// CSTA call events from the dialog states that presence keeps per account:
// after each change of an extension's or an IVR node's dialog list,
// presence hands the stored list to these walks, which turn each dialog
// into call events for the account's monitors.
//
// The walks keep no state: repetition is bounded by the once-per-call
// memories of DeliveredEvent and EstablishedEvent (csta_events.h) and by
// presence, which calls only when the list changed.  Devices are the user
// parts of the dialog's From (calling) and To (called) identities, in the
// dialling form of the account's domain (`to_local_number`).
//
// An extension's walk ends at the first dialog without a Call-ID: the
// do-not-disturb entry, which stands behind the ringing dialogs that can be
// picked up, so while it is there only those are reported.
//
// Control half, control timer thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "presence/dialog_state.h"

enum class csta_call_event { originated, delivered, established, held, retrieved, cleared };

// The events a dialog of an extension or of an IVR node asks for, in order.
std::vector<csta_call_event> csta_dialog_events(const presence::dialog_state& dialog, bool ivr_node);
// The device a dialog identity (a URI text) names, for the domain.
str csta_call_device(int32_t domain, const str& identity);

void csta_notify_extension(int32_t account, const presence::dialog_list& list);
void csta_notify_ivr_node(int32_t account, const presence::dialog_list& list);
