// Logging: the threshold test of a category that does not pass, and the
// throughput of lines to a log file against a plain buffered fwrite loop.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "bench/bench_compare.h"
#include "core/format.h"
#include "core/log.h"

namespace {

// The least a threshold test can be: one relaxed load and a compare.
std::atomic<int32_t> peer_threshold{5};
[[gnu::noinline]] bool peer_enabled(int level) { return peer_threshold.load(std::memory_order_relaxed) >= level; }

// log_enabled of a category that does not pass, against the bare compare.
// "string_lock_touched" is 1 when any allocation happened during the loop
// (every allocation takes the string lock, whose newest record is checked).
void log_enabled_disabled_category(benchmark::State& state) {
    logging_active = true;
    set_log_level(log_category::sip, str("5"));
    set_string_lock_level(1);
    string_lock.lock("bench_marker", 1);
    string_lock.unlock("bench_marker", 2);
    int level = 9;
    benchmark::DoNotOptimize(level);
    constexpr int calls = 1000;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(log_enabled(log_category::sip, level));
        auto b = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(peer_enabled(level));
        auto c = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double, std::nano>(b - a).count();
        theirs += std::chrono::duration<double, std::nano>(c - b).count();
    }
    bool touched = std::string(string_lock.record_back(0).caller) != "bench_marker";
    set_string_lock_level(0);
    double n = static_cast<double>(state.iterations()) * calls;
    state.counters["calvorn_ns"] = ours / n;
    state.counters["atomic_compare_ns"] = theirs / n;
    state.counters["ratio"] = ours / theirs;
    state.counters["string_lock_touched"] = touched ? 1 : 0;
}
BENCHMARK(log_enabled_disabled_category)->Apply(bench::live_lock);

// A scratch directory for the files, removed at the end.
struct log_scratch {
    log_scratch() {
        char d[] = "/tmp/calvorn-bench-XXXXXX";
        if (mkdtemp(d)) dir = d;
    }
    ~log_scratch() {
        std::string cmd = "rm -rf " + dir;
        if (!dir.empty() && system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
    std::string dir;
};

constexpr int lines_per_round = 20000;
constexpr int batch = 256;  // lines between two passes of the logging thread

double log_to_file(const std::string& file, int round) {
    set_log_file(str(file.c_str()));
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < lines_per_round; ++i) {
        if (log_enabled(log_category::sip, 5))
            log_add_message_global(log_category::sip, 5, 0,
                                   str("Call %d from %s to %s", format_arg_int(round * lines_per_round + i),
                                       format_arg_cstr("sip:41@example.com"), format_arg_cstr("sip:42@example.com")),
                                   str());
        if (i % batch == batch - 1) log_write_queued();
    }
    log_write_queued();
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count();
}

// The peer formats the same line with snprintf (with its own time stamp)
// and writes it with a buffered fwrite, flushed as often.
double fwrite_to_file(const std::string& file, int round) {
    auto start = std::chrono::steady_clock::now();
    FILE* f = fopen(file.c_str(), "ab");
    char line[512];
    for (int i = 0; i < lines_per_round; ++i) {
        time_t now = time(nullptr);
        tm local;
        localtime_r(&now, &local);
        int n = snprintf(line, sizeof line, "[%d] %04d%02d%02d%02d%02d%02d: Call %d from %s to %s\n", 5,
                         local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                         local.tm_sec, round * lines_per_round + i, "sip:41@example.com", "sip:42@example.com");
        fwrite(line, 1, static_cast<size_t>(n), f);
        if (i % batch == batch - 1) fflush(f);
    }
    fclose(f);
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count();
}

void log_file_throughput(benchmark::State& state) {
    log_scratch s;
    logging_active = true;
    set_log_level(log_category::sip, str("5"));
    set_log_length(100);
    double ours = 0, theirs = 0;
    int round = 0;
    for (auto _ : state) {
        ours += log_to_file(s.dir + "/calvorn.txt", round);
        theirs += fwrite_to_file(s.dir + "/fwrite.txt", round);
        ++round;
    }
    set_log_file(str());
    double n = static_cast<double>(state.iterations()) * lines_per_round;
    state.counters["calvorn_ns_per_line"] = ours * 1000 / n;
    state.counters["fwrite_ns_per_line"] = theirs * 1000 / n;
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(log_file_throughput)->Apply(bench::live_lock)->Unit(benchmark::kMillisecond);

}  // namespace
