// The control half's heartbeat: a control timer callback that runs the
// periodic duties of the PBX logic in a fixed order and fires again on the
// next multiple of 15 seconds of the wall clock.
//
// The duties belong to subsystems above this library; the start-up code
// installs them (`keep_alive_duties_to_install`).  A duty that is not installed is
// skipped; without a service-flag tick the delay is computed here.  The
// automatic reboot check opens every tick and the call statistics of the
// resource usage counters close it; then the string pools give their idle
// spans back to the kernel.
#pragma once

#include <cstdint>

#include "core/timer.h"

struct keep_alive_duties {
    int32_t (*service_flag_clock_tick)() = nullptr; // seconds to the next 15-second mark
    void (*process_wakeup_elements)() = nullptr;
    void (*acd_outbound_tick)() = nullptr;
    void (*process_co_lines)() = nullptr;
    void (*refresh_trunk_registrations)() = nullptr;
    void (*update_conference_status)() = nullptr;
    void (*activesync_timer_sync)(int32_t delay_s) = nullptr;
};
// Each owner fills its own duties at start-up.
keep_alive_duties& keep_alive_duties_to_install();

// 15 minus the Unix time in whole seconds modulo 15: 1 to 15.
int32_t seconds_to_next_quarter_minute(int64_t unix_seconds);

extern timeout& keep_alive_timeout;
// One tick; on the control timer thread under ctrl_run_mutex.
void keep_alive_timer();
// Arms the first tick after `delay_s` seconds.
void arm_keep_alive(int32_t delay_s);
