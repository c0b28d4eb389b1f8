// The caller's entry announcement of an agent group (`acd_cobj::announce`):
// a returning callback's notice, the recording notice, the estimated wait,
// the callback offer and the position, over the group's music at the
// announcement level; its end puts the call into the queue.  Also the
// group's music on hold and the spoken waiting time.
//
// Music levels are target gains in 1/65536 of the music's own level.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

class acd_cobj;

// The group's music: its "mohs" row when that belongs to no other domain,
// else the domain's.  The caller sets `volume` to 100 and `moh` to 0.
void acd_moh_source(const acd_cobj& handle, str& source, str& seek, int32_t& volume, int32_t& moh);
// The music's gain while an announcement plays: "muting" per cent of the
// level, else one eighth of it.
int32_t acd_muted_gain(int32_t group, int32_t volume);
// "$a/pb_wait_time1.wav", the minutes, and the unit prompt.
str wait_time_prompt(int32_t minutes, const str& language);
// The caller's position spoken, for the entry announcement and the slots.
str waiting_position_prompt(int32_t position, const str& language);
