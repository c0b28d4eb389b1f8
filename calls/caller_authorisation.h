// Who may place a call: the server half holds a new INVITE until the
// control half answers (command 64) whether its caller is let in, without a
// challenge (loopback and trunk calls) or against the account's credentials
// and permitted networks (phones of local users).  And the privacy mark of
// a call, set when an account of the call holds the permission "privacy".
//
// Hazards: control half only, under `ctrl_run_mutex`.  The answer goes out
// exactly once per held INVITE; a refusal carries no credentials, so the
// held INVITE cannot authenticate.
#pragma once

#include <cstdint>

#include "channel/incoming_call_record.h"
#include "core/str.h"

// Classifies the caller of a held INVITE, copies the INVITE into the
// domain's packet log and answers the server half.
void authorise_caller(const incoming_call_record& record);

// True when the account may place calls from that connection: accounts
// used for voicemail only ("mailbox") or without phones ("noreg") never,
// app-only accounts ("app") only over the app's WebSocket connection.
bool account_may_call_out(int32_t account, const str& connection);

// Marks the call private ("nolog") once, when the account holds the
// permission "privacy".
void mark_call_private(int32_t call, int32_t account);
