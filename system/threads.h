// Start of the process's threads.
#pragma once

// Names the two half locks, applies `thread_level` and turns locking on.
// Called once, when the process leaves its single-threaded start-up.
void start_threads();
