// Call events for scripts: the call and leg objects built from a call's row
// in "cobjs" and a leg's row in "legs", and system.emit(event, data) with
// {leg, call, user} at the moments call handling names ("call-received",
// "call-answered", "call-missed", the "call-dialed-..." events of a leg
// that came from an account, "call-error-rejected", the end-of-call
// "call-dialed" and "call-hungup", and "call-error-notavailable" of the
// remote-call pages).  Columns that scripts do not get (captures, DTMF,
// emergency marks, ...) are left out.
//
// Control half, under ctrl_run_mutex, in the main context.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "duktape.h"

// Push a new call object (call row id) or leg object (leg row id); a row
// that does not exist reads as empty cells, the leg object's "leg" being
// the id asked for all the same.
void js_call_object_json(duk_context* ctx, int32_t call);
void js_leg_json(duk_context* ctx, int32_t leg);

// system.emit(event, {leg, call, user}) in the main context; the account id
// is given as a number.
void js_emit_call_action(const str& event, int32_t call, int32_t leg, int32_t account);
// The remote-call pages' event for an extension with nothing registered,
// with the temporary call row they made.
void js_emit_call_error_notavailable(int32_t call, int32_t account);
