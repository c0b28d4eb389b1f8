// A shell command run while this thread's main loop serves: the peer
// programs of the tests that reach the control half's listeners and ports.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "hand_clock.h"
#include "run_command.h"
#include "system/control_loop.h"
#include "test_thread.h"

// Runs the shell command while the main loop serves; its standard output.
// The command bounds itself with "timeout"; the loop ends after 180 s.
// `each_pass`, when given, runs after every pass of the loop (a test's
// step that waits for what the peer did so far).
inline std::string serve_while(const std::string& command, const std::function<void()>& each_pass = {}) {
    std::string out;
    std::atomic<bool> done{false};
    std::thread peer = test_thread([&] {
        out = run_command(command);
        done = true;
    });
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!done && std::chrono::steady_clock::now() < end) {
        control_loop_pass(10);
        run_due_timers(http_thread_queue);
        if (each_pass) each_pass();
    }
    peer.join();
    return out;
}
