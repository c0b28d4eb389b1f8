// "ScheduleConference", "ModifyConference" and "DeleteConference":
// scheduled conferences in conference rooms (apps/conference/
// conference_schedules.h), booked, changed and cancelled for a moderator
// named by "Extension" (an exact account name) in "Domain".  Dates and
// times are read in the moderator's time zone.  Every answer is one Index:
// the new schedule's id (0 when none was made), or the request's Id.
//
// ModifyConference re-plans the dial-outs ("conf_join" entries of the
// wake-up list, at the start time, for the stored or the given numbers in
// the domain's global form) when an initiated schedule moves or stops
// being initiated, or when it starts being initiated; it writes the other
// fields given, and the invitations go out again for new Participants.
// A schedule of another moderator is left alone without a word, and
// answered like any other.
//
// Safe form: the requests are open to every session, so a session below
// system administrator acts only in its own domain (for a request without
// a login, the domain of its Host), and a user's session only as its own
// moderator; any other moderator is treated as unknown ("Schedule Conf:
// Could not find %s@%s").
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_session;

str soap_api_schedule_conference(http_session& session, const str& content);
str soap_api_modify_conference(http_session& session, const str& content);
str soap_api_delete_conference(http_session& session, const str& content);
