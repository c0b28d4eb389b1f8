// The call control of the browser client, the app and the call-list pages
// over their WebSocket: start a call from the user's extension, hold and
// resume, blind and attended transfer, answer on the desk phone, end a
// call, ad-hoc recording, merge the extension's calls into a conference
// room, mute of the user's conference legs, and a call recorded in the
// user's CRM.
//
// A call belongs to the client when one of its legs is the client's own
// extension in the client's domain; administrators may also answer and end
// the calls of their domain (system administrators any call).  Nothing is
// answered on the WebSocket: a command the client may not give, or that
// names no leg or call, ends silently (except the log lines of "clear-call"
// and "rec-call"); the effects reach the clients through the call events.
//
// "conference" splits the client's leg off the call it names, even when no
// open room is found afterwards.  "add-to-crm" hands the client's own call
// with "sub" and "des" to the CRM connector (websocket_commands.h).
// "clear-call" ends the call as web/classic/call_clearing.h does (600
// "Administrative" at once for an administrator, else 486 "Busy Here"),
// after cancelling the client's own unanswered browser call
// ("connected":"false"; without such a call on the connection nothing is
// ended).
//
// Hazards: control half only, under `ctrl_run_mutex`, on the connection's
// input.  "id" texts are the client's: they are only looked up, never
// trusted as row numbers without the ownership test.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;
class json_value;

// One call command ("make-call", "hold-call", ...); other actions are
// ignored.
void websocket_call_command(http_request& connection, const str& action, const json_value& message);
