// The failover monitor: a standby server watching a primary one.
//
// The standby polls the primary's health-check URL every Interval seconds.
// After Failures failed checks in a row it checks a reference host; when
// that one answers the standby takes over: it loads its database from disk,
// re-registers every trunk and sends the action URL.  Until then (monitor
// configured, not taken over) the table database and the settings writer
// leave the data files alone, so an outside process can keep them in step
// with the primary's.
//
// A check counts as reachable only when a status line came from the host:
// the statuses our own HTTP client makes up (404 without an address, 503 on
// a certificate mismatch, 408 on a time-out, 500 without an answer, 0) are
// failed checks, so a standby whose DNS or network broke does not take over
// on them.
//
// The configuration lives in "calvorn-failover.xml" in the server directory
// and is read and written through JSON by the REST interface.
//
// Everything runs in the control half under ctrl_run_mutex: the poll timer
// on the control timer queue, the check answers from the main loop's HTTP
// client.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "core/timer.h"
#include "net/http_message.h"

enum class failover_state : int32_t { starting = 0, waiting = 1, verifying = 2, failover = 3 };

struct failover_settings_record {
    int32_t interval = 0;        // seconds between polls; 0 or less: off
    int32_t failures = 5;        // failed primary checks in a row that start the verification
    str primary;                 // health-check URL of the primary
    str validate;                // URL of the reference host
    str action_url = str("{}");  // JSON object text of the action URL parameters
    failover_state state = failover_state::starting;
    int32_t failure_counter = 0;
    timeout poll_timer;
};
failover_settings_record& failover_settings();

// What the take-over needs from the folders above.
struct failover_services {
    // Posts a trunk re-registration to the server half (trunk id as text).
    void (*reregister_trunk)(const str& trunk_id) = nullptr;
    // Sends the action URL described by the JSON parameter block.
    void (*send_action_url)(int32_t domain, const str& parameters) = nullptr;
};
failover_services& failover_services_to_install();

// The configuration file's name.
constexpr const char* failover_file_name = "calvorn-failover.xml";

// At start and after a configuration restore: state "starting", then the
// file (a missing or empty one changes nothing else), then the schedule.
void failover_load();
void failover_schedule();
void failover_save();
str failover_get_json();
void failover_set_json(const str& text);
bool failover_monitoring();
bool failover_not_taken_over();
// The table database's and the settings writer's standby guard.
bool failover_standby_guard();

// Whether the HTTP client's completion carries a status line from the host:
// the failures the client reports itself (0, and 404, 408, 500 and 503
// without headers and body) do not.
bool failover_answer_from_host(int32_t status, const str& body, const http_header_list& headers);

// The poll timer's callback and the check result (408 for any answer that
// did not come from the host).
void failover_poll();
void failover_check_result(int32_t status);
void failover_take_over();

// For tests: the initial values, timer disarmed.
void reset_failover_for_test();
