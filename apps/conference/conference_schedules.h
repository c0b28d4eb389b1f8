// Scheduled conferences: a room reserved for a time window with PINs of its
// own (table "schedules", one row per schedule), the reading of the dates
// and times that users type, the PINs, the call-outs that bring a list of
// numbers into the conference at its start (kind "conf_join" of the wake-up
// list), and the status that the keep-alive tick keeps current ("pending",
// "underway", "expired").
//
// PINs come from the kernel's random source and are distinct within the
// room; a schedule whose PIN cannot be made distinct is not created, since
// a shared PIN would merge two conferences.
//
// Hazards: control half only, under `ctrl_run_mutex`.  Creation sends the
// invitations (conference_invitations.h) and may place calls at once when
// the start has passed.
#pragma once

#include <cstdint>

#include "core/str.h"

// Draws tried before a schedule is refused for want of a distinct PIN.
constexpr int conference_pin_draws = 20;

// The Unix time of a date "month/day[/year]" (empty: today in the zone) and
// a time "hour:minute[:second]" with an optional twelve-hour suffix (AM, A,
// PM, P in any case) read in the zone; 0 when it cannot be read.
uint32_t parse_date_time(const str& zone, const str& date, const str& time);
// A PIN of `length` digits that no schedule of the room uses as participant
// or moderator PIN; false after `conference_pin_draws` taken draws.
bool random_conference_pin(int length, int32_t room, str& pin);

struct conference_schedule_request {
    str moderator;  // account id, decimal
    str room;       // account name in the moderator's domain
    str date;
    str start_time;
    str end_time;
    str name;
    str emails;   // invitees separated by ';'
    str numbers;  // called at the start, separated by blanks
    str record;
    str mod_enter;
    str mod_exit;
    str initiate_call;
};
// Creates the schedule, sends its invitations and plans its call-outs; the
// new schedule's id, 0 (logged) when it cannot be created.
int32_t setup_scheduled_conference(const conference_schedule_request& request);
// Removes the schedule with its recording and its call-outs.
void delete_scheduled_conference(int32_t schedule);
// After a load of the database: the call-outs of the schedules that call
// their numbers and whose end has not passed (those due already are called
// at once).  A repeated load does not double them.
void restore_conference_calls();
// On every keep-alive tick: "underway" while the second lies strictly
// inside the window, "expired" after its end.
void update_conference_status();

// The keep-alive duty and the database start-up step.
void install_conference_schedules();
