// Profiling counters (profiling.h).
#include "channel/profiling.h"

#include <signal.h>
#include <sys/time.h>

#include <map>

#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"

std::atomic<bool> profiling_active{false};

namespace {

// The counters: names written at registration, ticks written by the
// handler.  Fixed arrays, so the handler never sees storage move.
struct profile_table {
    str names[profile_counter_capacity];
    std::atomic<int32_t> ticks[profile_counter_capacity] = {};
    std::atomic<int32_t> count{0};
    std::atomic<int32_t> stack[profile_stack_capacity] = {};
    std::atomic<int32_t> depth{0};
};

profile_table& profiles() {
    static profile_table* t = new profile_table;
    return *t;
}

constinit no_destroy<named_mutex> profile_lock_storage;
named_mutex& profile_lock = profile_lock_storage.value;

void set_cpu_timer(int64_t interval_us) {
    itimerval timer{};
    timer.it_interval.tv_usec = interval_us;
    timer.it_value.tv_usec = interval_us;
    setitimer(ITIMER_PROF, &timer, nullptr);
}

int32_t register_named(const str& name) {
    profile_table& t = profiles();
    named_lock hold(profile_lock, "register_profile_counter", 1);
    int32_t index = t.count.load(std::memory_order_relaxed);
    if (index >= profile_counter_capacity) return -1;
    t.names[index] = name;
    t.ticks[index].store(0, std::memory_order_relaxed);
    // Published last: the handler counts only indexes below the count.
    t.count.store(index + 1, std::memory_order_release);
    return index;
}

}  // namespace

int32_t register_profile_counter(const char* name) { return register_named(str(name)); }

// The formatted name is a str of its own length (its bytes need not end in
// a NUL), so it is registered as it is.
int32_t register_profile_counter(const char* group, const char* description) {
    return register_named(str("%s %s", format_arg_cstr(group), format_arg_cstr(description)));
}

void profile_scope::open(int32_t counter) {
    profile_table& t = profiles();
    int32_t depth = t.depth.load(std::memory_order_relaxed);
    if (depth < 0 || depth >= profile_stack_capacity) return;
    t.stack[depth].store(counter, std::memory_order_relaxed);
    t.depth.store(depth + 1, std::memory_order_relaxed);
}

void profile_scope::close() {
    profile_table& t = profiles();
    int32_t depth = t.depth.load(std::memory_order_relaxed);
    if (depth > 0) t.depth.store(depth - 1, std::memory_order_relaxed);
}

void on_sigprof(int) {
    profile_table& t = profiles();
    int32_t depth = t.depth.load(std::memory_order_relaxed);
    int32_t count = t.count.load(std::memory_order_acquire);
    for (int32_t i = 0; i < depth && i < profile_stack_capacity; ++i) {
        int32_t counter = t.stack[i].load(std::memory_order_relaxed);
        if (counter >= 0 && counter < count) t.ticks[counter].fetch_add(1, std::memory_order_relaxed);
    }
}

void start_profiling() {
    if (profiling_active.load(std::memory_order_relaxed)) return;
    profiling_active.store(true, std::memory_order_relaxed);
    log_message(log_category::general, 1, "Start profiling");
    profile_table& t = profiles();
    for (auto& ticks : t.ticks) ticks.store(0, std::memory_order_relaxed);
    struct sigaction action {};
    action.sa_handler = on_sigprof;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPROF, &action, nullptr);
    set_cpu_timer(10000);
}

str profile_statistics() {
    profile_table& t = profiles();
    std::map<int32_t, int32_t> remaining;
    int32_t count = t.count.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) remaining[i] = t.ticks[i].load(std::memory_order_relaxed);
    str lines;
    named_lock hold(profile_lock, "profile_statistics", 1);
    for (int n = 0; n < 10 && !remaining.empty(); ++n) {
        auto best = remaining.begin();
        for (auto it = remaining.begin(); it != remaining.end(); ++it)
            if (it->second > best->second) best = it;
        if (n > 0) lines += '\n';
        lines += str("%5d: %s", format_arg_int(best->second), format_arg_str(t.names[best->first]));
        remaining.erase(best);
    }
    return lines;
}

void stop_profiling() {
    if (!profiling_active.load(std::memory_order_relaxed)) return;
    profiling_active.store(false, std::memory_order_relaxed);
    signal(SIGPROF, SIG_IGN);
    set_cpu_timer(0);
    // The statistics go as the line's attachment.
    log_attached_lazy(log_category::general, 1, [] {
        return log_attached_line{str("Profiling stats"), profile_statistics()};
    });
}

bool profiling_running() { return profiling_active.load(std::memory_order_relaxed); }

int32_t profile_counter_ticks(int32_t counter) {
    profile_table& t = profiles();
    if (counter < 0 || counter >= t.count.load(std::memory_order_acquire)) return 0;
    return t.ticks[counter].load(std::memory_order_relaxed);
}

str profile_counter_name(int32_t counter) {
    profile_table& t = profiles();
    named_lock hold(profile_lock, "profile_counter_name", 1);
    if (counter < 0 || counter >= t.count.load(std::memory_order_acquire)) return str();
    return t.names[counter];
}

int32_t profile_counter_count() { return profiles().count.load(std::memory_order_acquire); }

int32_t profile_stack_depth() { return profiles().depth.load(std::memory_order_relaxed); }
