// The performance probe, the statistics file "stats.json" and the metrics
// report.
//
// Every 3 s (on a fixed grid of the scheduler clock) the probe samples the
// media thread's load, starts or stops the CPU profiler around the
// "--profiling-threshold", and asks the configured public-IP service for
// the system's public address at its interval.  Every 120 samples (6
// minutes) it appends the highest and average load to "cpu_max" and
// "cpu_avg", sends the metrics report when setting relic_license_key is set,
// and writes the resource histories to "stats.json", from which the next
// start restores them.
//
// Nothing leaves the machine by default: the public-IP request needs
// setting ip_public_ip_service_url and the metrics report its key.
//
// Everything runs in the control half under ctrl_run_mutex (the probe on the
// control timer thread, `load_stats` during the single-threaded start).
#pragma once

#include <cstdint>

#include "core/str.h"
#include "core/timer.h"
#include "net/http_message.h"

class json_value;

// What the probe reads of the subsystems above this library; each installed
// at start-up by its owner.  A missing reader counts as 0 (or, for the
// call-quality history, as an empty object), a missing profiler switch does
// nothing.
struct performance_sources {
    int32_t (*media_load_percent)() = nullptr;
    void (*start_profiling)() = nullptr;
    void (*stop_profiling)() = nullptr;
    uint64_t (*sip_messages_received)() = nullptr;
    uint64_t (*http_requests_handled)() = nullptr;
    int32_t (*emails_sent)() = nullptr;
    int32_t (*emails_dropped)() = nullptr;
    // The web server's sessions and open connections.
    int32_t (*web_sessions)() = nullptr;
    int32_t (*http_connections)() = nullptr;
    // The process-wide call totals: read, and added to from the file.
    void (*read_call_totals)(int32_t& attempted, int32_t& completed, int32_t& duration) = nullptr;
    void (*add_call_totals)(int32_t attempted, int32_t completed, int32_t duration) = nullptr;
    // The call-quality history as a JSON object text, and its restore.
    str (*mos_history_json)(uint64_t now_ms) = nullptr;
    void (*mos_history_restore)(uint64_t file_ms, uint64_t now_ms, const json_value& history) = nullptr;
};
// Each owner fills its own sources at start-up.
performance_sources& performance_sources_to_install();

constexpr const char* stats_file_name = "stats.json";
constexpr int32_t probe_period_s = 3;
constexpr int32_t probe_samples = 120;
// The host of the metrics service.
constexpr const char* metrics_host = "platform-api.newrelic.com";
constexpr const char* metrics_path = "/platform/v1/metrics";

// Clears the samples and arms the probe 3 s ahead; once, from the main loop.
void start_performance_probe();
// The timer callback ("performance_probe").
void performance_probe();
// The load in percent of the latest sample: the entry before the ring's
// write index, wrapping from the first entry to the last (0 before the
// first sample).
int32_t latest_load_sample();
extern timeout& performance_probe_timeout;

// The completion of the public-IP request.
void public_ip_answer(const str& context, const str& host, const str& path, int32_t status, const str& body,
                      const http_header_list& headers);

// The metrics document for the figures of one period (without sending).
str metrics_report_body(int32_t duration, int32_t sum, int32_t count, int32_t highest, int32_t lowest,
                        int32_t squares, int32_t sip_messages, int32_t http_requests);
// Sends the document when setting relic_license_key is set and duration is
// not 0.
void send_metrics_report(int32_t duration, int32_t sum, int32_t count, int32_t highest, int32_t lowest,
                         int32_t squares, int32_t sip_messages, int32_t http_requests);

// The statistics file's text at the current time, and its write and read
// (neither when setting write_stats is "false").
str stats_text();
void save_stats();
void load_stats();

// For tests: the sample ring and the public-IP state as at process start.
void reset_performance_probe_for_test();
