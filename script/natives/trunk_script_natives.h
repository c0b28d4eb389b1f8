// Trunk scripts: a trunk whose "code" names a script file "trunk-<code>.js"
// chooses the SIP headers of its outgoing calls (the global function
// header) and the called and calling numbers of its incoming calls (the
// global function number).
//
// Each scripted trunk has a context of its own, made at its first call with
// the natives that have no side effects and the trunk heap ceiling, and
// kept for the life of the process; "polyfills.js" and "promise.js" are
// loaded when it is made, "trunks.js" and the trunk's file before each call
// (evaluated again only when their text changed).  Only system-level files
// are read, and a code is used only when it is 1 to 64 letters, digits, "-"
// or "_": a domain administrator who sets a trunk's code picks among the
// system administrator's files and never supplies code or a path.  Any
// other code counts as no script ("Trunk script code of trunk %s refused",
// TRUNK level 2).
//
// The answers stay inside the callers' rules: header values holding CR, LF
// or NUL are dropped by the header builder, and a number answer is used
// only when both numbers are 1 to 64 printable bytes.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "calls/incoming_call_services.h"
#include "trunks/trunk_call_headers.h"

// The header answer of the trunk's script; `handled` when the trunk has a
// usable code (whether or not the script answered).
trunk_script_answer js_trunk_call_headers(const trunk_script_call& call);
// The script's called number ("did") and calling number ("ani"); true when
// the trunk has a usable code.  Both stay empty unless the script gave two
// usable numbers.
bool js_trunk_number_headers(int32_t trunk, const trunk_number_query& query, trunk_numbers& out);
