// The performance e-mail of the operator: uptime, memory, version, the call,
// SIP and e-mail counters of the process, and five charts shown inside the
// message as inline PNG parts ("cid:performance.bmp", "cid:calls.bmp",
// "cid:registrations.bmp", "cid:mos.bmp", "cid:traffic.bmp").  The charts are
// the caller's; the nightly duty hands in five empty ones.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <array>
#include <cstdint>

#include "core/str.h"

// The PNG images in the order of `performance_chart_names`.
using performance_charts = std::array<str, 5>;
inline constexpr const char* performance_chart_names[5] = {"cid:performance.bmp", "cid:calls.bmp",
                                                           "cid:registrations.bmp", "cid:mos.bmp", "cid:traffic.bmp"};

// "<days> hh:mm:ss".
str uptime_text(int64_t seconds);
// Whole MiB followed by "MB ".
str memory_usage_text(int64_t bytes);
// "Sessions: <web sessions>; HTTP-Threads: <open web connections>".
str sessions_status_text();

// Template "email_performance.htm" from the system's sender (setting
// email_from; nothing goes out without it) to each address of the
// ';'-separated list, `sys_name` in front of the subject.
void send_performance_email(const str& recipients, const performance_charts& charts);
// The nightly duty: the addresses of setting email_list_performance, no
// charts drawn yet.
void send_nightly_performance_email();
