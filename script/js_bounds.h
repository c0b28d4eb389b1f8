// The bounds of every entry into a script engine context: time and memory.
//
// Scripts are code from the system administrator, but a script that loops
// or grows without end must never hold the control half or its memory.  So
// every entry into an engine context (a file evaluation, a callout, a timer
// callback, a REST script) is a `js_entry`:
//
//  - Time: the entry runs under a deadline, 2 s (10 s for the start-up
//    scripts and the manifest); an entry inside another keeps the outer
//    deadline.  Past it the engine's time-out check answers "timed out" at
//    every instruction until the outermost entry ends, so the engine raises
//    its RangeError again at every catch point: try/catch cannot swallow
//    it.  The outermost entry then logs "Script time limit reached in %s"
//    (the location's name; SCRIPT level 1).  The check runs between script
//    instructions only; natives bound their own work.
//  - Memory: each heap has a ceiling (128 MiB for the main context, 16 MiB
//    for a trunk's); its allocations fail beyond it, so the engine collects
//    and then throws its out-of-memory error (js_memory.h).
//
// Entries never overlap: they all run under ctrl_run_mutex, so one
// process-wide deadline serves every context.
#pragma once

#include <cstdint>

#include "duktape.h"
#include "script/js_memory.h"

// How long an entry may run.
enum class js_entry_limit : int32_t {
    call = 2000,     // callouts, timers, REST scripts, reloads
    start = 10000,  // the start-up scripts and the manifest's
};

// Also charges the context's allocations to its heap, and at its end drops
// what was left on the context's value stack above where it began (an
// exception escaping the engine leaves values there).
class js_entry {
public:
    js_entry(duk_context* ctx, js_entry_limit limit);
    ~js_entry();
    js_entry(const js_entry&) = delete;
    js_entry& operator=(const js_entry&) = delete;

private:
    duk_context* ctx_;
    duk_idx_t top_;
    js_heap_budget_scope budget_;
    bool outermost_;
};

// True while an entry runs past its deadline.
bool js_deadline_passed();
