// The process's threads.
//
// Six threads are started once, in this order, and never joined: the RTP
// thread, the server network thread, the server timer thread, the control
// timer thread, the logging thread and the media file thread.  The main
// thread runs the control half's network loop.  Until `start_threads` runs
// the process is single-threaded and every lock operation does nothing.
//
// The control timer thread (`cthread_func`) belongs here; the other entries
// belong to the subsystems whose loops they run and are handed in by the
// start-up code (`thread_entries_to_install`), because those subsystems stand above
// this library.  Besides them the "file-work" threads, made when file work
// first needs them and kept, write and sync what must not wait on the
// halves: the files of a long job (core/file.h `write_batch`) and those of
// the answers (core/serving_writer.h), each batch one step at a time.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "core/timer.h"

struct thread_entries {
    void (*rtp)() = nullptr;           // never returns
    void (*server_network)() = nullptr;
    void (*server_timer)() = nullptr;
    void (*media_file)() = nullptr;
};
// The entries of the threads that other subsystems run, filled at start-up
// before `start_threads`.
thread_entries& thread_entries_to_install();

// Names the two half locks, applies setting thread_level, turns locking on
// and creates the six threads.  Called once.
void start_threads();

// The control timer thread's record: the control timer queue under
// ctrl_run_mutex.  Each entry it runs is one durable pass of writes (core/
// file.h `durable_writes`): the files it replaces reach the disk before
// their renames; the new ones and their folders are left to a thread of
// their own (core/later_syncs.h), so that no SIP packet this thread sends
// waits for them.  The message channel sets its
// `before_round` (the flush of the control-to-server queue) at start-up;
// it also runs before each wait of an entry for the disk.
extern timer_thread& control_timer_thread;
// The control timer thread: never returns.
[[noreturn]] void cthread_func();

// The RTP thread's preparation: round-robin real-time scheduling at the
// lowest priority, then the CPUs of setting affinity_mask.  Failures are
// logged and the thread runs on as it is.
void prepare_rtp_thread();
// The CPU mask of an affinity_mask text: its unsigned 32-bit value when it
// is an integer, else 1.
uint32_t affinity_mask_value(const str& text);
// Pins the calling thread to the CPUs of setting affinity_mask; when that
// is no integer, to CPU 0 if the thread may run there, else it keeps the
// CPUs it inherited (and logs them).
void apply_cpu_affinity();

// Names of the threads as the system shows them (/proc/<pid>/task/*/comm),
// in start order.
extern const char* const thread_names[6];
