// Profiling counters: a sampling profiler built into the process for the
// media path.
//
// Functions of the RTP thread (the RTP loop, the call ports' media
// functions, the codecs) hold a `profile_scope` on a counter named after
// them for the span of their work.  While profiling is on, the process
// CPU-time interval timer raises SIGPROF every 10 ms and the handler adds
// one tick to the counter of every scope open at that moment (inclusive
// time).  Stopping writes the ten counters with the most ticks to the log
// ("Profiling stats", GENERAL level 1).  The performance probe switches
// profiling on while the RTP thread's load is above "--profiling-threshold"
// and off when it falls back.
//
// A call site registers its counter once, in a function-local static:
//
//   static const int32_t counter = register_profile_counter("decode", "decode gsm");
//   profile_scope scope(counter);
//
// Scale and hazards:
//  - At most `profile_counter_capacity` counters; the table never grows or
//    moves, so the signal handler never meets a reallocation.  A
//    registration past the capacity gets -1, which scopes ignore.
//  - The stack of open scopes (at most 256) is one for the whole process,
//    shared by every thread that opens scopes: samples are statistical, and
//    a scope opened while profiling was off and closed after it came on
//    removes another scope's entry.  The depth stays within 0 ... 256.
//  - The handler touches only lock-free atomics (the stack, the depth, the
//    counter count and the ticks): no lock, no allocation, no formatting.
//  - Registration takes `profile_lock`; start and stop run on the control
//    timer thread.  A scope costs one flag test while profiling is off.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/str.h"

constexpr int profile_counter_capacity = 1024;
constexpr int profile_stack_capacity = 256;

// Registers a counter under `name` (or "group description"); the counter's
// index, or -1 when the table is full.
int32_t register_profile_counter(const char* name);
int32_t register_profile_counter(const char* group, const char* description);

extern std::atomic<bool> profiling_active;

// Opens a scope for the counter; the destructor closes the innermost one.
class profile_scope {
public:
    explicit profile_scope(int32_t counter) {
        if (profiling_active.load(std::memory_order_relaxed)) open(counter);
    }
    ~profile_scope() {
        if (profiling_active.load(std::memory_order_relaxed)) close();
    }
    profile_scope(const profile_scope&) = delete;
    profile_scope& operator=(const profile_scope&) = delete;

private:
    static void open(int32_t counter);
    static void close();
};

// Switches profiling on: logs "Start profiling" (GENERAL level 1), clears
// the ticks, installs the SIGPROF handler and arms the 10 ms CPU-time
// timer.  Nothing when it is on.
void start_profiling();
// Switches it off, ignores SIGPROF, disarms the timer and logs the ten
// counters with the most ticks.  Nothing when it is off.
void stop_profiling();
bool profiling_running();

// The SIGPROF handler: one tick for every open scope's counter.
void on_sigprof(int signal_number);

// Ticks and name of a counter (0 and empty outside the table); the number
// of registered counters.
int32_t profile_counter_ticks(int32_t counter);
str profile_counter_name(int32_t counter);
int32_t profile_counter_count();
// Open scopes on the shared stack.
int32_t profile_stack_depth();
// The statistics lines that stopping logs: "%5d: %s" for up to ten counters
// in descending tick order (equal ticks in ascending counter order).
str profile_statistics();
