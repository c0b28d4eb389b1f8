// The local date columns of stored call recordings and call records.
//
// Recordings ("recs", column "r") and call records ("cdr", column "y") are
// listed and selected by their local date: eight digits of year, month and
// day in the time zone of their domain.  Older rows have the column empty or
// hold the placeholder "00000000"; `upgrade_recordings` fills them in at
// every start, after the time zones are loaded.  A recording that cannot be
// tied to a call record of its own domain is deleted with its audio file.
//
// Scale: one pass over the rows whose date is missing; once filled, later
// starts find nothing to do.
//
// Hazards:
//  - Runs in the control half during the single-threaded start-up.
//  - Needs the time-zone code's table reader (`install_time_zone_tables`)
//    for the domains' own zones; without it every date is the system's.
//  - The audio file is named by the row, which may come from a restored
//    backup: only a relative name without ".." components is removed.
#pragma once

// Fills the empty and placeholder date columns of "recs" and "cdr".
void upgrade_recordings();
