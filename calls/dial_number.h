// Dialling a number for a call object: the routing step that hands the
// call to whatever the dialled text names.  In a fixed order it refuses a
// loop, resolves the star codes it handles itself (call return, redial,
// intercom, call to a cell phone, speed dial), sends the emergency notice,
// hands other star codes on, starts the application of a local account of
// the domain, reaches a mailbox by the domain's prefix, and otherwise
// starts an external call through the dial plan.
//
// Every dial hangs up the call's other legs first and counts one
// redirection in the call's "loop"; a dial that reaches a destination writes
// the new application into the call object before starting it.  Nothing is
// kept in memory between dials.
//
// Hazards: control half only, under `ctrl_run_mutex`.  Re-entered for the
// same call object when an application forwards at once; the loop counter
// bounds such chains.
#pragma once

#include <cstdint>

#include "core/str.h"

// What dialling uses of the accounts and the call applications above the
// call routing; an absent service answers false / 0 and does nothing.
struct dial_services {
    // Marks the call as diverted by the account for the reason.
    void (*set_call_diversion)(int32_t call, int32_t account, const str& reason) = nullptr;
    // The mailbox a number reaches by the domain's mailbox prefix (0: none);
    // `message` gets the message to open.
    int32_t (*find_mailbox_by_prefix)(int32_t domain, const str& number, int32_t& message, int32_t user) = nullptr;
    // Frees a CO line ("colines" row) the user had seized.
    void (*release_co_line)(int32_t line) = nullptr;
    bool (*is_acd_agent)(int32_t account, int32_t group) = nullptr;
};
dial_services& dial_services_to_install();
// Frees the CO line the user (0: none) has seized, if any.
void release_seized_co_line(int32_t user);

// Resolves `number`, dialled by `user` (0: none) under `dial_plan` (0: none),
// and continues the call object `call` towards what it names.
void dial_number(int32_t user, int32_t dial_plan, int32_t call, const str& number);
// True when `number` is one of the extension's fax numbers (its setting
// "fax", blank-separated, each in the domain's normal form), which reach
// its mailbox's fax reception.
bool is_fax_number_of(int32_t domain, int32_t account, const str& number);
// The call object's domain; 0 when the row or the value is missing.
int32_t call_domain(int32_t call);
// True when the call object was dialled more often than setting "max_loop"
// allows (logged, row unchanged); otherwise counts one more dial.
bool check_redirect_loop(int32_t call);
