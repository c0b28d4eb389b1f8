// The RTP thread's loop (rtp_thread.h).
#include "channel/rtp_thread.h"

#include <cerrno>

#include "channel/profiling.h"
#include "channel/queues.h"
#include "channel/server_threads.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/timer.h"

namespace {
constexpr const char* loop_name = "run_pbxsrv_rtp";

rtp_loop_services services;

struct loop_counters {
    int32_t loop = register_profile_counter(loop_name, "loop");
    int32_t select = register_profile_counter(loop_name, "select");
    int32_t select2 = register_profile_counter(loop_name, "select2");
    int32_t error = register_profile_counter(loop_name, "error");
    int32_t data = register_profile_counter(loop_name, "data");
};

const loop_counters& counters() {
    static const loop_counters c;
    return c;
}

void note_wait_end(rtp_loop_state& state) {
    state.t2 = clock_ns();
    performance_statistics(state.t0, state.t1, state.t2);
    state.t0 = state.t2;
}

// The wait of a pass whose first timer is not due: waits for input on the
// media sockets, or sleeps on the wake-up event when there is none.  The
// number of ready sockets, -1 on failure; `woken` when the event was
// signalled (the caller starts the next pass).
int wait_for_media(rtp_loop_state& state, event_set& set, int32_t delay_ms, bool& woken) {
    profile_scope scope(counters().select);
    // Sleeping slightly short of the due time wakes the thread at or just
    // before it rather than one clock step late.
    int64_t allowance_us = int64_t{delay_ms} * 1000 - int64_t{scheduler_precision_us};
    if (allowance_us <= 0) allowance_us = 100;
    if (!set.empty()) {
        srv_run_mutex.unlock(loop_name, 3);
        int result = set.wait(delay_ms);
        srv_run_mutex.lock(loop_name, 4);
        return result;
    }
    rtp_thread_queue.register_wakeup(&state.wakeup);
    srv_run_mutex.unlock(loop_name, 5);
    wait_result r = state.wakeup.wait(static_cast<uint32_t>(allowance_us / 1000));
    srv_run_mutex.lock(loop_name, 6);
    rtp_thread_queue.unregister_wakeup();
    woken = r == wait_result::signalled;
    return 0;
}
}  // namespace

rtp_loop_services& rtp_loop_services_to_install() { return services; }

event_set& rtp_event_set() {
    static no_destroy<event_set> set;
    return set.value;
}

rtp_pass_result rtp_loop_pass(rtp_loop_state& state) {
    const loop_counters& c = counters();
    profile_scope loop_scope(c.loop);
    int result = 0;
    int ready = 0;
    event_set& set = rtp_event_set();
    srv_run_mutex.must_own(loop_name, 2);
    if (services.prepare) services.prepare();
    // After the preparation, whose file answers are reports too: nothing
    // posted on this thread may wait through the sleep below.
    out_flush();

    uint64_t now = 0;
    int32_t id = 0;
    int32_t delay = rtp_thread_queue.delay(now, id);
    state.t1 = now;
    bool may_run_timer = true;
    if (delay != 0) {
        // An empty queue (-1) or a far timer: wait a bounded time and run no
        // timer afterwards; the next pass asks again.
        if (static_cast<uint32_t>(delay) > static_cast<uint32_t>(rtp_loop_wait_cap_ms)) {
            delay = rtp_loop_long_wait_ms;
            may_run_timer = false;
        }
        bool woken = false;
        result = wait_for_media(state, set, delay, woken);
        if (woken) {
            note_wait_end(state);
            return rtp_pass_result::woken;
        }
        ready = result;
    } else if (!set.empty()) {
        // A due timer runs in this pass; the sockets that are ready already
        // are served with it.
        profile_scope scope(c.select2);
        srv_run_mutex.unlock(loop_name, 15);
        ready = set.wait(0);
        srv_run_mutex.lock(loop_name, 16);
        if (ready < 0) ready = 0;
    }
    note_wait_end(state);

    if (result < 0) {
        profile_scope scope(c.error);
        int e = errno;
        if (e != EINTR && e != EBADF)
            log_message_lazy(log_category::general, 4,
                             [&] { return str("select returns error %d (rtp)", format_arg_int(e)); });
        return rtp_pass_result::poll_error;
    }

    profile_scope data_scope(c.data);
    rtp_pass_result done = rtp_pass_result::nothing_due;
    if (result == 0 && may_run_timer && rtp_thread_queue.wait_id() == id && id != 0) {
        rtp_thread_queue.next();
        done = rtp_pass_result::timer_run;
    }
    srv_run_mutex.must_own(loop_name, 7);
    if (result > 0) done = rtp_pass_result::sockets_served;
    if (services.serve && ready > 0) services.serve(set, ready, state.t2);
    return done;
}

void run_pbxsrv_rtp() {
    out_posts_wait_for_flush();
    static no_destroy<rtp_loop_state> state;
    srv_run_mutex.lock(loop_name, 1);
    for (;;) rtp_loop_pass(state.value);
}
