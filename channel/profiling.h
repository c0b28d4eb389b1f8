// Stand-in: the CPU profiler switch as the performance probe needs it; it
// keeps the state and logs the start, but profiles nothing.  The profiling
// counters of the RTP loop and the call ports replace it.
#pragma once

// Starts the profiler unless it runs; logs "Start profiling".
void start_profiling();
// Stops it unless it is stopped.
void stop_profiling();
bool profiling_running();
