// The cell phones of extensions (rows of "cells"): whether they ring for a
// caller and at this time, whose cell phone a caller number is, and the
// calls that come from such a number into an auto attendant (attendant_cobj:
// `handle_cell_phone_caller`, `call_cell_number`, `ring_cell_phones`).
//
// Working hours come from "cell_night" of the extension, else of its
// domain, read by `read_cell_night` (blanks around it taken off):
// "specify" (the "hours_" columns of the same row, in the extension's time
// zone), a service-flag account id (rings while the flag is set), "-" and
// an id (rings while it is not), anything else: always.  The browser
// client's rule field (client/src/kit/cell_rule.js) reads it alike;
// tests/apps/cell_rule_cases.json holds the cases both run.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

struct call_response;

// A "cell_night" rule as read: when the cell phone rings, and the service
// flag's account id of a flag rule.
struct cell_night_rule {
    enum class when { always, hours, flag_set, flag_unset } rings = when::always;
    int32_t flag = 0;
};
cell_night_rule read_cell_night(const str& value);

// The extension's cell phone rings for this caller number ("disable_cell",
// then the "cell_always" and "cell_never" patterns).
bool cell_phone_rings_for_caller(int32_t account, const str& caller);
// The extension rings now (its working hours); logs why at APP level 7.
bool cell_phone_rings_now(int32_t account);
// The account of the domain whose cell number this is, or 0; with the
// domain's "seven_digits" also by the number's last seven characters.
int32_t find_cell_phone_owner(int32_t domain, const str& number);
// The numbers of the extension's cell phones that take part in forking
// (rows of "cells" whose "out" is not "false"), in ascending row id.
std::vector<str> forking_cell_numbers(int32_t account);
// Starts a trunk call of the call object for the group `account` from
// `leg` to `number`, from the start of the dial plan; with `cell` the leg
// is a cell leg that reports alerting.  The new leg, or 0 when the call
// was not routed to a trunk (logged with the reason).
int32_t start_group_trunk_leg(int32_t call, int32_t leg, int32_t account, const str& number, bool cell);

// What an agent's or member's cell phone hears until its owner takes the
// call with a key: the prompt, then five seconds of silence.
inline constexpr const char* cell_connect_prompt = " $a/aa_connect_call.wav space50";
// Answers the group's leg (200 "Ok") and plays the list to it; its end
// comes back as the leg's end-of-audio event.
void play_to_group_leg(int32_t leg, const str& list);
// Hands the leg's answer with `status`, generated inside the system (a
// confirmed cell phone), to call routing as if the leg had answered.
void confirm_group_leg(int32_t leg, int32_t status);
// The failed trunk leg of a group's call tried again through the trunk's
// failover rule for the response: the same number through the next rule of
// the dial plan, the new leg carrying the old one's "party" and agent.
// False when the rule allows no attempt or the new start failed.
bool fail_over_group_leg(int32_t call, int32_t calling_leg, int32_t group, int32_t failed,
                         const call_response& response);
