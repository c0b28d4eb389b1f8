// Start of the process's threads.
#pragma once

// Names the two half locks, applies `thread_level`, turns locking on and
// starts the logging thread.  Called once, when the process leaves its
// single-threaded start-up.
void start_threads();
