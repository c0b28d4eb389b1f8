/*
 * Runs the installed duties one after another on each tick and then arms its single timer again,
 * so the chain goes on only as long as a tick reaches its last line. arm_keep_alive starts the
 * chain. The duty table is filled beforehand through keep_alive_duties_to_install, and an empty
 * slot is passed over.
 */
#include "system/keep_alive.h"

#include <ctime>

#include "core/callback.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/str_pool.h"
#include "system/automatic_reboot.h"
#include "system/location_scope.h"
#include "system/resource_usage.h"

namespace {
keep_alive_duties duties;

timeout& keep_alive_storage() {
    static no_destroy<timeout> t;
    return t.value;
}
}  // namespace

timeout& keep_alive_timeout = keep_alive_storage();

keep_alive_duties& keep_alive_duties_to_install() { return duties; }

int32_t seconds_to_next_quarter_minute(int64_t unix_seconds) {
    // A time exactly on a mark gives 15, not 0, so the timer does not fire again at once: 30 gives
    // 15, 44 gives 1.
    return static_cast<int32_t>(15 - unix_seconds % 15);
}

void keep_alive_timer() {
    ctrl_run_mutex.must_own("keep_alive_timer", 1);
    location_scope scope("Keep alive timer");
    check_reboot();
    int32_t delay = duties.service_flag_clock_tick ? duties.service_flag_clock_tick()
                                                   : seconds_to_next_quarter_minute(static_cast<int64_t>(time(nullptr)));
    if (duties.process_wakeup_elements) duties.process_wakeup_elements();
    if (duties.acd_outbound_tick) duties.acd_outbound_tick();
    if (duties.process_co_lines) duties.process_co_lines();
    if (duties.refresh_trunk_registrations) duties.refresh_trunk_registrations();
    if (duties.update_conference_status) duties.update_conference_status();
    if (duties.activesync_timer_sync) duties.activesync_timer_sync(delay);
    usage_call_statistics(clock_ns());
    // What a burst of work took and no longer uses goes back to the kernel.
    int64_t given = give_back_idle_blocks();
    if (given > 0)
        log_message(log_category::general, 8, "Memory: %d KB of idle blocks given back",
                    format_arg_int(static_cast<int32_t>(given / 1024)));
    // Without a service-flag tick the delay is worked out anew from the wall clock on each tick,
    // so one late tick does not shift the later ones.
    keep_alive_timeout.callback(http_thread_queue, s_to_ns(delay), callback_argument(keep_alive_timer));
}

void arm_keep_alive(int32_t delay_s) {
    register_callback_name(keep_alive_timer, "keep_alive_timer");
    keep_alive_timeout.callback(http_thread_queue, s_to_ns(delay_s), callback_argument(keep_alive_timer));
}
