// Profiling counters: registration up to the fixed capacity, ticks for
// every open scope, the bounded stack, the statistics lines, and real
// SIGPROF ticks while CPU time passes under a scope.
#include "channel/profiling.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/time.h>

#include <ctime>
#include <memory>
#include <vector>
#include <string>

#include "tests/log_capture.h"

namespace {

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Profiling on without the timer: ticks come only from on_sigprof calls
// the test makes.
struct hand_ticks {
    hand_ticks() {
        start_profiling();
        stop_timer();
    }
    ~hand_ticks() { stop_profiling(); }
    hand_ticks(const hand_ticks&) = delete;
    hand_ticks& operator=(const hand_ticks&) = delete;
    static void stop_timer() {
        itimerval off{};
        setitimer(ITIMER_PROF, &off, nullptr);
    }
};

}  // namespace

// A tick counts for every scope open at that moment (inclusive time); a
// scope opened while profiling is off counts nothing; statistics list the
// busiest counters first.
TEST(profiling, ticks_for_open_scopes_and_statistics) {
    int32_t outer = register_profile_counter("test", "outer");
    int32_t inner = register_profile_counter("test", "inner");
    ASSERT_GE(outer, 0);
    EXPECT_EQ(inner, outer + 1);
    EXPECT_EQ(profile_counter_name(inner), str("test inner"));
    EXPECT_EQ(profile_counter_name(-1), str());
    {
        profile_scope unseen(outer);
        EXPECT_EQ(profile_stack_depth(), 0) << "profiling is off";
    }
    log_capture log(log_category::general, 1);
    {
        hand_ticks on;
        {
            profile_scope a(outer);
            on_sigprof(SIGPROF);
            {
                profile_scope b(inner);
                EXPECT_EQ(profile_stack_depth(), 2);
                on_sigprof(SIGPROF);
                on_sigprof(SIGPROF);
            }
            EXPECT_EQ(profile_stack_depth(), 1);
        }
        EXPECT_EQ(profile_stack_depth(), 0);
        on_sigprof(SIGPROF);
        EXPECT_EQ(profile_counter_ticks(outer), 3);
        EXPECT_EQ(profile_counter_ticks(inner), 2);
        std::string stats(profile_statistics().view());
        EXPECT_EQ(stats.substr(0, stats.find('\n')), "    3: test outer") << stats;
        EXPECT_NE(stats.find("    2: test inner"), std::string::npos) << stats;
    }
    std::string text = log.text();
    EXPECT_NE(text.find("Start profiling"), std::string::npos) << text;
    EXPECT_NE(text.find("Profiling stats"), std::string::npos) << text;
    EXPECT_FALSE(profiling_running());
}

// More scopes than the stack holds: the depth stays within its bound and
// returns to 0; the handler never reads past the stack.
TEST(profiling, stack_bounded) {
    int32_t counter = register_profile_counter("test deep");
    hand_ticks on;
    {
        std::vector<std::unique_ptr<profile_scope>> scopes;
        for (int i = 0; i < profile_stack_capacity + 50; ++i) scopes.push_back(std::make_unique<profile_scope>(counter));
        EXPECT_EQ(profile_stack_depth(), profile_stack_capacity);
        on_sigprof(SIGPROF);
        EXPECT_EQ(profile_counter_ticks(counter), profile_stack_capacity);
        while (!scopes.empty()) scopes.pop_back();
    }
    EXPECT_EQ(profile_stack_depth(), 0);
}

// The timer's SIGPROF ticks the open scope while the process uses CPU.
TEST(profiling, sigprof_ticks_while_cpu_time_passes) {
    int32_t counter = register_profile_counter("test busy");
    start_profiling();
    {
        profile_scope busy(counter);
        volatile uint64_t sink = 0;
        double until = cpu_seconds() + 2.0;
        while (profile_counter_ticks(counter) < 3 && cpu_seconds() < until)
            for (int i = 0; i < 100000; ++i) sink = sink + static_cast<uint64_t>(i);
    }
    stop_profiling();
    EXPECT_GE(profile_counter_ticks(counter), 3);
    int32_t after = profile_counter_ticks(counter);
    raise(SIGPROF);  // ignored once stopped
    EXPECT_EQ(profile_counter_ticks(counter), after);
}

// The table has a fixed capacity: registration past it gives -1, and a
// scope on -1 is harmless.  (Last: it fills the table.)
TEST(profiling, zz_capacity_fixed) {
    int32_t last = 0;
    for (int i = 0; i < profile_counter_capacity + 5; ++i) {
        int32_t index = register_profile_counter("fill");
        if (index < 0) break;
        last = index;
    }
    EXPECT_EQ(last, profile_counter_capacity - 1);
    EXPECT_EQ(register_profile_counter("test", "one more"), -1);
    EXPECT_EQ(profile_counter_count(), profile_counter_capacity);
    hand_ticks on;
    {
        profile_scope nothing(-1);
        on_sigprof(SIGPROF);
    }
    EXPECT_EQ(profile_stack_depth(), 0);
}
