// The state words of calls ("cobjs" "state") and legs ("legs" "state"), the
// time stamps and notifications that go with them, and the answer of a
// call: the other ringing legs end and the two call ports are connected.
//
// Calls move freely between "idle", "alerting" and "connected"; a leg ends
// in "terminated", which no later state replaces.  Presence work is only
// queued here (the presence services rate-limit it).  The CRM report set
// remembers, per primary Call-ID, the extensions whose ringing was already
// reported, so that two ringing devices of one extension make one report.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Stores the call's state; notifies only when the word changed.  Stamps
// "t0" on the first call and "t1" on the first "connected".
void set_call_state(int32_t call, const str& state);
// Queues the presence updates of the call's account and extensions.
void notify_call_state(int32_t call);
// Stores the leg's state (never replacing "terminated"), queues presence and
// raises the extension's script and CRM call events.
void set_leg_state(int32_t leg, const str& state);
// Queues the presence updates of one leg's extension and CO line.
void notify_leg_change(int32_t leg);
// Whether the call runs between two extensions of its domain.
bool is_internal_call(int32_t call);
// A leg of the call has answered: the other legs (except those held from
// Teams) are cancelled as completed elsewhere and the ports connected.
void answer_call(int32_t call, int32_t primary_leg, const str& primary_port, int32_t answering_leg,
                 const str& answering_port);
// Takes hold music off both ports, answers both when `answer` is set, and
// bridges their media.
void connect_call_ports(const str& first, const str& second, bool answer);
// Drops the CRM report set of a call's primary Call-ID (the call is gone).
void forget_crm_reports(const str& call_id);
