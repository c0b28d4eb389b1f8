// The account changes that the PMS asks for, shared by both message
// variants: check-in, check-out, credit, access level and room move.  A
// room's phone is the account named by the station or room number in the
// link's domain; a number that names no account changes nothing (logged).
// Each change is preceded by an entry in the extension's change log whose
// author has neither login name nor address, which stands for the PMS.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

// All words of the name but the last, joined by single blanks, and the last
// word.  Words end at blanks, CR or LF; the name ends at CR or LF.
void pms_split_name(const str& name, str& first, str& last);

void pms_check_in_station(int32_t domain, const str& name, const str& station);
// `room` is named in the log line only.
void pms_check_out_station(int32_t domain, const str& station, const str& room);
// Stores a decimal credit limit as the account's credit; other text is
// logged and not stored, since the credit is charged against.
void pms_set_credit(int32_t domain, const str& station, const str& credit);
void pms_set_access_level(int32_t domain, const str& station, const str& level);
// The guest moves with the old room's messages and access level: the old
// room is checked out, the new one checked in.
void pms_move_room(int32_t domain, const str& name, const str& old_room, const str& new_room);

// The account of the station, or 0 with a level-5 line naming it.
int32_t pms_station_account(int32_t domain, const str& station);
