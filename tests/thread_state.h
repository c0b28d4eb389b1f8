// Whether a thread of the test process waits: the event a test waits for
// before it wakes the thread, in place of a fixed sleep.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// True while the thread with the kernel id (gettid()) is blocked in a wait
// (state "S" in /proc).
inline bool thread_is_waiting(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::stringstream text;
    text << in.rdbuf();
    std::string stat = text.str();
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}
