// Stand-in: the CPU profiler switch as the performance probe needs it; it
// keeps the state and logs the start, but profiles nothing.  The profiling
// counters of the RTP loop and the call ports replace it.
#include "channel/profiling.h"

#include "core/log.h"

namespace {
bool profiler_running_now = false;
}  // namespace

void start_profiling() {
    if (profiler_running_now) return;
    profiler_running_now = true;
    if (log_enabled(log_category::general, 1))
        log_add_message_global(log_category::general, 1, 0, str("Start profiling"), str());
}

void stop_profiling() { profiler_running_now = false; }

bool profiling_running() { return profiler_running_now; }
