// Conference invitations: the e-mails that tell the invitees of a scheduled
// conference how to dial in, each with an iCalendar meeting request
// (RFC 5545, METHOD:REQUEST) as "calendar.ics", and the same event as a
// METHOD:PUBLISH text for download.
//
// The texts come from the template "email_conference.txt" (its SUBJECT,
// SUMMARY, DESCRIPTION and LOCATION lines) expanded once per recipient.
// Everything an invitee or moderator typed reaches the calendar only as an
// escaped TEXT value, and an e-mail only goes to what `parse_email_address`
// accepts, so no invitee text can add a calendar property or a mail header.
//
// Hazards: control half only, under `ctrl_run_mutex`; the e-mails are
// queued for the e-mail client.  Failures of delivery never touch the
// schedule.
#pragma once

#include <cstdint>

#include "core/str.h"

// A Unix time (decimal seconds) as an iCalendar UTC date-time
// "YYYYMMDDTHHMMSSZ".
str ical_utc_time(const str& seconds);
// An iCalendar TEXT value: ',' escaped, CR and LF written as "\r" and "\n",
// folded at 60 characters (CR LF and a blank before each continuation).
str ical_escape_text(const str& text);

// The parts of one calendar text.
struct conference_calendar {
    bool request = false;  // METHOD:REQUEST with organizer and attendees, else PUBLISH
    str organizer;         // bare address; empty for none
    str attendees;         // the "ATTENDEE" lines, each ending in CR LF
    str start;             // decimal Unix seconds
    str end;
    str summary;
    str description;
    str location;
    str uid;
};
// The whole VCALENDAR text, CR LF after every line.
str conference_calendar_text(const conference_calendar& calendar);

// Mails every invitee of the schedule its invitation.
void send_conference_invitation(int32_t schedule);
// The schedule's METHOD:PUBLISH text (participant PIN); empty when it has no
// start, end or moderator.
str conference_calendar_text(int32_t schedule);
