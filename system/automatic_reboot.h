// The automatic shutdown and reboot, the daily duties of the system, and the
// two time tests of the maintenance: the near-midnight window and the
// schedule patterns of the CDR report e-mails.
//
// No signal stops the process.  It stops itself, or reboots its host, only in
// `check_reboot`, which the keep-alive tick runs first.  Setting
// reboot_event drives it: "wait" (an administrator's wish for the coming
// night) becomes "next" at the daily duties after midnight; "next" acts at
// the first tick without call legs, ending the process with status 0 when
// reboot_action is exactly "exit" and rebooting the host otherwise; "update"
// ends the process once a software update has finished successfully and no
// call leg exists.  The reason goes to "reboot.txt" for the next start.
//
// The host is reached only through the host seam (host_control.h): the
// reboot, the waits (which keep ctrl_run_mutex held) and the end of the
// process.  Every action needs the settings to ask for it.
//
// Runs on the control timer thread under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

// What the automatic actions and the daily duties call above this library;
// installed at start-up, an empty entry does nothing.
struct reboot_services {
    // Writes the reason "reboot", announces the reboot, waits 10 s and
    // reboots through the host seam.
    void (*reboot_system)() = nullptr;
    void (*send_performance_email)() = nullptr;
    void (*sync_emergency_numbers)() = nullptr;
};
// Each owner fills its own entries at start-up.
reboot_services& reboot_services_to_install();

void check_reboot();
// Blocks for whole seconds; asserts that srv_run_mutex is not held.
void wait_secs(int32_t seconds);
void system_midnight_duties();

// Local time between 23:56:00 and 00:10:59 in the zone.
bool near_midnight(uint64_t ms, const str& zone);

// Whether an item of the pattern fell due after `previous` and up to `now`
// (wall-clock ms, local times in the zone); with the period's days, the
// item's minute of the day and the unit reported ("day", "week", "month",
// "quarter").  The outputs are left alone when nothing is due.
bool schedule_due(const str& pattern, uint64_t now, uint64_t previous, const str& zone, int32_t& days,
                  int32_t& minute_of_day, str& unit);
