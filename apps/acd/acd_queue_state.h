// Queue state changes of agent-group calls (`acd_cobj::set_queue_state`
// and its condition timers, in acd_queue_state.cpp) and the change
// subscriptions: WebSocket connections that watch a group receive
// {"action":"user-change","acds":"<group name>"} on every state or colour
// change of its calls and when one of its calls ends.
//
// `acd_change_subs` maps a group account to the ids of the subscribed
// connections; a group's entry goes as soon as its set is empty, and a
// connection that has closed is dropped at the next notification.  Not
// persisted.
//
// Condition timers: for each slot N (1 to 5) whose "condN" is the word, a
// positive "parmN" and a non-empty "colorN" arm the call-object callback
// named "<word> <parm>" after parm seconds with the argument
// "<colour> <colour>"; arming replaces a callback of that name.  The
// time-out handling applies the colour when it fires.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

// Adds (subscribe true; twice is once) or removes the connection.
void acd_change_subscribe(int32_t group, int32_t connection, bool subscribe);
// Sends the change event to the group's subscribers that are still
// connected, in ascending connection id, and drops the others.
void acd_notify_change(int32_t group);
// Groups with subscribers, for the memory report.
int64_t acd_change_subscription_count();
