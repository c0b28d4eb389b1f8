// The conference forms of the user page: scheduling a conference in a
// room of the moderator's domain, and the moderator's own schedules:
// deleting one, downloading its calendar invitation, downloading its
// recording.
//
// The moderator is the session's account; a session without one deletes
// and downloads nothing.  A schedule of another moderator is refused with
// an APP log line (none for the recording) and the page is served.  The
// recording's name is formed only from a moderator PIN of digits.
//
// Control half, under ctrl_run_mutex, inside one request.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

struct http_request;

// "addconf": the form's room, times, title, invitees (the e-mail
// addresses separated by ';', the numbers by blanks) and switches, for
// the moderator (an account id).
void schedule_conference(const std::map<str, str>& params, const str& moderator);
void delete_own_conference(http_request& connection);  // "delete_conf"
// "sched_conf" and "load_conf": true when the download answered the
// request (the page is then not served).
bool send_conference_calendar(http_request& connection);
bool send_conference_recording(http_request& connection);
