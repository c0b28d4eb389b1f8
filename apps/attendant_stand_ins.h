// Stand-ins for the services that extension calls reach and that are not
// built yet: star codes,
// service-flag schedules, hunt-group presentation, presence and
// provisioning.  Each gives what a plain extension needs: the caller's
// own From towards the rung phones.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

class attendant_cobj;
class json_value;

// The From shown to a rung extension.  Stand-in: the caller's From.
str hunt_member_from(int32_t domain, int32_t call, int32_t account, const str& display, const str& mode);
// Announcing a call to a paging group.  Stand-in: nothing.
void announce_call(attendant_cobj& attendant, const str& group);
// Running a star code on a call.  Stand-in: nothing runs.
void start_star_code(int32_t call, const str& code);
// Service-flag schedules.  Stand-in: never inside.
enum class schedule_verdict : uint8_t { outside, inside, holiday };
schedule_verdict srvflag_schedule_matches(const str& zone, const str& holidays, const json_value& days);
// Presence and provisioning.  Stand-in: nothing, empty melodies.
void schedule_dialog_state(int32_t account);
str ring_melody_internal();
str ring_melody_external();
