// The script call frame: how the system calls a script function.
//
// A callout loads the script file it belongs to (an unchanged file costs a
// read and a comparison), opens a location scope with its label, and calls
// a function of the global object "system" within the entry bounds
// (js_bounds.h) in one of three forms:
//
//  - function form: only when system.NAME is callable, with `this`
//    undefined; otherwise nothing happens and nothing is logged.  A NAME
//    of two levels ("sms.send") reads the middle object first: a missing
//    one is the catch-all's case;
//  - method form: system.NAME(...) as a method of "system"; a missing
//    function is a script error (the TypeError of the call);
//  - handler form: the method form for an event handler the script may
//    leave out: a missing one is no error, nothing is called or logged.
//    The emit form is system.emit(event, data) in this form, so that a
//    system without a user script logs nothing at every call and record;
//  - stored callback: the function kept in a stash object ("timeout",
//    "webclient", "mysql") under a numeric id, called with `this`
//    undefined and then deleted from the stash object.
//
// A failed call is logged by `js_report_error` with the callout's error
// label; an exception escaping the engine with the callout's catch-all text
// (SCRIPT level 1).  Either way the callout returns its default.  Without
// a context (before the engine started) nothing is called.
#pragma once

#include <cstdint>
#include <functional>

#include "core/str.h"
#include "duktape.h"

struct js_callout {
    str script;          // the script file to load first; empty for none
    str location;        // the location scope's name
    str error_label;     // the label of a failed call's log line
    str escape;          // logged when an exception escapes the engine
    int32_t domain = 0;  // the escape is also logged in this domain's log
};

// Pushes the arguments of a call and returns how many.
using js_push_arguments = std::function<duk_idx_t(duk_context*)>;
// Reads the result of a call at the top of the stack.
using js_read_result = std::function<void(duk_context*)>;

// `global` is the function form with a function of the global object
// itself (a trunk script's "header" and "number").
enum class js_call_form { function, method, handler, global };

// Calls system.NAME; true when the function ran and returned without error
// (`read` has then seen its result).
bool js_call_system(duk_context* ctx, const js_callout& callout, js_call_form form, const char* name,
                    const js_push_arguments& push, const js_read_result& read = nullptr);
// system.emit(event, data), `push_data` pushing the data object.
bool js_emit(duk_context* ctx, const js_callout& callout, const str& event, const js_push_arguments& push_data);
// Calls the function stored under `id` in the stash object and deletes it
// there.  With `must_be_function` false a stored value that is no function
// is called all the same (and fails as a script error).
bool js_call_stored(duk_context* ctx, const js_callout& callout, const char* stash_object, int32_t id,
                    bool must_be_function, const js_push_arguments& push);

// Runs a script text posted to the REST API in the main context: true when
// it compiled and ran without error.  Not cached; it sets no "filename" and
// runs no off hook; what it defines stays.
bool js_run_rest_script(const str& script);
