// The script engine host: the engine contexts, their binding lists, the
// loading of script files, the error report and the statistics.
//
// Scripts are web files of the installation (built-in defaults or copies
// that the system administrator stored).  A script defines functions as
// properties of the global object "system"; the system calls them at fixed
// points through the script call frame (js_call_frame.h), and the scripts
// call back through the natives of "console", "JSON" and "system"
// (js_bindings.h).  `js_context` is the one main context of the process;
// trunks get contexts of their own with the side-effect-free natives only.
//
// Every entry into a context runs within the bounds of js_bounds.h and sits
// in a catch-all: an engine error raised outside any protected call (for
// example a read of a property of a "system" that a script replaced by
// undefined) leaves the engine as a std::exception, which the entry logs
// ("JavaScript threw error for ..."); the engine's own unwinding between its
// protected calls is no std::exception and passes through.  Control
// half only: start-up, the main loop and the control timer thread, all
// under ctrl_run_mutex, so entries never overlap; a native may enter the
// same context again on the same thread.
#pragma once

#include "core/str.h"
#include "duktape.h"
#include "script/js_memory.h"

// The main context; null until `js_init`.
extern duk_context* js_context;

// Which natives a context gets: all of them, or for a trunk's context only
// those without side effects.
enum class js_context_kind { main, trunk };

// Creates `js_context` with its bindings and stash objects and loads the
// start-up scripts and those that "manifest.json" names; nothing when it
// exists.
void js_init();
// A new context of that kind with its bindings (no stash objects, no
// scripts); its heap has the kind's memory ceiling.
duk_context* js_create_context(js_context_kind kind);
// The budget a context's allocations are charged to.
js_heap_budget& js_budget_of(duk_context* ctx);

// Puts "console", "JSON" and "system" with the natives of the kind on the
// global object.
void js_register_bindings(duk_context* ctx, js_context_kind kind);

// Evaluates the text as the global code of the file in the context, unless
// the context last evaluated exactly this text for the file.  Before a
// changed text runs, system.off is called.
void js_eval_script(duk_context* ctx, const str& name, const str& text);
// `js_eval_script` with the system administrator's stored copy of the web
// file (never a domain's or user's; empty when missing).
void js_load_script(duk_context* ctx, const str& name);
// `js_load_script` into the main context (a stored system-level ".js" file
// changed).
void js_reload_script(const str& name);

// Logs the error value on top of the stack of a failed protected call:
// "Script error %s (%s:%s)" with the label, its fileName and lineNumber for
// an Error object, "Script error %s" otherwise (SCRIPT level 2).  The stack
// is left as it was.
void js_report_error(duk_context* ctx, const str& label);

// The statistics of the subsystem for the memory report: a JSON object
// with the counts that are not 0 ("{}" when all are).
str js_statistics();
