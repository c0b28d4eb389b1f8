// Start of the process's threads.
//
// Stand-in: it only names the two half locks, applies `thread_level` and
// turns locking on; the thread start-up of the process, which also creates
// the six threads, replaces it.
#pragma once

// Names the two half locks, applies `thread_level`, turns locking on and
// starts the logging thread.  Called once, when the process leaves its
// single-threaded start-up.
void start_threads();
