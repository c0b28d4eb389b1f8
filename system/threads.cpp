#include "system/threads.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "system/location_scope.h"
#include "system/registry.h"

const char* const thread_names[6] = {"rtp", "srv-network", "srv-timer", "ctrl-timer", "logging", "media-file"};

namespace {
thread_entries entries;

// Runs the due entry of the control timer queue inside its scope, as one
// durable pass of writes, whose posts to the server half leave before each
// wait for the disk and whose syncs at its end are left to a thread of
// their own.
timer_thread& control_timer();
void run_control_timeout(timeout_queue& queue) {
    location_scope scope("Cthread timeout");
    durable_writes pass(control_timer().before_round, durable_end::leaves_syncs);
    queue.next();
}

timer_thread& control_timer() {
    static no_destroy<timer_thread> t;
    return t.value;
}
[[maybe_unused]] const bool control_timer_built = [] {
    timer_thread& t = control_timer();
    t.queue = &http_thread_queue;
    t.half_lock = &ctrl_run_mutex;
    t.caller = "cthread_func";
    t.run_next = run_control_timeout;
    return true;
}();

struct thread_start {
    const char* name;
    void (*body)();
};

void* thread_body(void* argument) {
    const thread_start* start = static_cast<const thread_start*>(argument);
    pthread_setname_np(pthread_self(), start->name);
    start->body();
    return nullptr;
}

[[noreturn]] void logging_thread_main() { run_logging_loop(); }

// An entry that was not installed: the thread exists and sleeps, so that
// the process always has its six threads.
void idle_thread_main() {
    for (;;) pause();
}
}  // namespace

timer_thread& control_timer_thread = control_timer();

thread_entries& thread_entries_to_install() { return entries; }

void cthread_func() { run_timer_thread(control_timer_thread); }

void start_threads() {
    log_message(log_category::general, 5, "Starting threads");
    string_lock.set_level(0);
    ctrl_run_mutex.set_name("ctrl_run_mutex");
    srv_run_mutex.set_name("srv_run_mutex");
    str level;
    ctrl_read_registry(setting_thread_level, level);
    level += nul_str;
    apply_thread_level(level.c_str());
    locking_disabled = false;

    static const thread_start starts[6] = {
        {thread_names[0], entries.rtp ? entries.rtp : idle_thread_main},
        {thread_names[1], entries.server_network ? entries.server_network : idle_thread_main},
        {thread_names[2], entries.server_timer ? entries.server_timer : idle_thread_main},
        {thread_names[3], cthread_func},
        {thread_names[4], logging_thread_main},
        {thread_names[5], entries.media_file ? entries.media_file : idle_thread_main},
    };
    for (const thread_start& s : starts) {
        pthread_t handle;
        if (pthread_create(&handle, nullptr, thread_body, const_cast<thread_start*>(&s)) == 0) pthread_detach(handle);
    }
}

uint32_t affinity_mask_value(const str& text) {
    if (!text.is_integer()) return 1;
    return static_cast<uint32_t>(text.to_int64());
}

namespace {

// "1-3,6": the CPUs of the set, runs as ranges.
str cpu_list(const cpu_set_t& set) {
    str list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
        if (!list.empty()) list += ',';
        list += last == cpu ? str(cpu, 0) : str("%d-%d", format_arg_int(cpu), format_arg_int(last));
        cpu = last;
    }
    return list;
}

}  // namespace

void apply_cpu_affinity() {
    str text;
    ctrl_read_registry(setting_affinity_mask, text);
    // Without a mask of its own the thread goes to CPU 0, as long as the
    // process may run there: started under taskset or in a container
    // without CPU 0, it keeps the CPUs it was given rather than take one it
    // was not.
    cpu_set_t inherited;
    CPU_ZERO(&inherited);
    if (!text.is_integer() && sched_getaffinity(0, sizeof inherited, &inherited) == 0 && !CPU_ISSET(0, &inherited)) {
        log_message(log_category::general, 5, "Kept the inherited process affinity %s, which has no CPU 0",
                    format_arg_str(cpu_list(inherited)));
        return;
    }
    uint32_t mask = affinity_mask_value(text);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < 32; ++i)
        if (mask & (uint32_t{1} << i)) CPU_SET(i, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0)
        log_message(log_category::general, 2, "Set process affinity to %d failed", format_arg_uint(mask));
    else
        log_message(log_category::general, 5, "Set process affinity to %d", format_arg_uint(mask));
}

void prepare_rtp_thread() {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) != 0)
        log_message(log_category::general, 1, "Could not set scheduling priority");
    else
        log_message(log_category::general, 5, "Set scheduling priority to %d", format_arg_int(param.sched_priority));
    apply_cpu_affinity();
}
