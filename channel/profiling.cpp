// Stand-in: the CPU profiler switch as the performance probe needs it; it
// keeps the state and logs the start, but profiles nothing.  The profiling
// counters of the RTP loop and the call ports replace it.
#include "channel/profiling.h"

#include "core/log.h"

namespace {
bool running = false;
}  // namespace

void start_profiling() {
    if (running) return;
    running = true;
    if (log_enabled(log_category::general, 1))
        log_add_message_global(log_category::general, 1, 0, str("Start profiling"), str());
}

void stop_profiling() { running = false; }

bool profiling_running() { return running; }
