// Stand-in for the profiling counters of the RTP loop and the call ports.
#include "channel/profiling.h"

#include "core/log.h"

namespace {
bool profiler_running_now = false;
}  // namespace

void start_profiling() {
    if (profiler_running_now) return;
    profiler_running_now = true;
    log_message(log_category::general, 1, "Start profiling");
}

void stop_profiling() { profiler_running_now = false; }

bool profiling_running() { return profiler_running_now; }
