// The CPU profiler switch of the performance probe.
//
// Stand-in for the profiling counters of the RTP loop and the call ports.
// It keeps the state and logs the start, but profiles nothing.
#pragma once

// Starts the profiler unless it runs; logs "Start profiling".
void start_profiling();
// Stops it unless it is stopped.
void stop_profiling();
bool profiling_running();
