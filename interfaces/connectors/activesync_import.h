// What an ActiveSync Sync answer delivers, turned into the system's data:
// contacts become (or update) personal address-book entries of the account;
// appointments that the account organised at a location beginning with the
// word "PBX" become scheduled conferences in its conference room, with the
// invited extensions of the domain as participants, and a "Canceled:"
// subject removes them again.  Every run delivers the whole folder, so both
// recognise what they already hold; nothing is removed when an item is
// deleted on the server.
//
// The commands text is rendered WBXML (wbxml.h): values are read back with
// `wbxml_text`.  The last command of a batch that the server continues
// (`MoreAvailable`) has lost its end tag in the rendering; it is restored.
// Nothing is written for an account that no longer exists.
//
// Hazards: control half only, under `ctrl_run_mutex`; creating a conference
// sends its invitations.
#pragma once

#include "core/str.h"
#include "interfaces/connectors/activesync_object.h"

void activesync_import_contacts(const activesync_object& object, const str& commands);
void activesync_import_calendar(const activesync_object& object, const str& commands);
// Schedules the appointment in the room (once for the same room, name,
// start and end) or, for a "Canceled:" subject, deletes the account's
// conferences of that name.  Date "MM/DD/YYYY", times "HH:MM".
void activesync_schedule_appointment(const activesync_object& object, const str& account, const str& room,
                                     const str& date, const str& start, const str& end, const str& subject,
                                     const str& participants, const str& auto_call);
