// Local time in a zone with daylight-saving time, against glibc's
// localtime_r and mktime with TZ set to the same zone, and the HTTP date
// against strftime.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "bench/bench_compare.h"
#include "core/date_text.h"
#include "core/http_date.h"
#include "core/time_zone.h"

namespace {

// Stands in for the reader of zone files and returns the same text whatever name it is asked for.
// The zone is 3600 s ahead of GMT, and 3600 s more from the last week of March to the last week of
// October. Name and rules must fit the TZ value set in prepare, or the two sides would convert for
// different zones.
str zone_file(const str&) {
    return str(
        "<timezones><zone name=\"Europe/Berlin\"><gmt_offset>3600</gmt_offset><dst_offset>3600</dst_offset>"
        "<dst_start_month>3</dst_start_month><dst_start_day_of_week>1</dst_start_day_of_week>"
        "<dst_start_week_of_month>last</dst_start_week_of_month><dst_start_time>2:00</dst_start_time>"
        "<dst_stop_month>10</dst_stop_month><dst_stop_day_of_week>1</dst_stop_day_of_week>"
        "<dst_stop_week_of_month>last</dst_stop_week_of_month><dst_stop_time>3:00</dst_stop_time></zone></timezones>");
}

// Times of the next few years, as a system converts them: many per year.
std::vector<uint32_t> sample_times() {
    // The fixed seed gives the same times on each run, so figures can be compared. They spread
    // over 200,000,000 s, about 6.3 years, and the largest still fits in 32 bits. They are left
    // unsorted, so neighbours mostly lie far apart.
    std::mt19937 rng(1);
    std::vector<uint32_t> times;
    for (int i = 0; i < 1024; ++i) times.push_back(1700000000u + rng() % 200000000u);
    return times;
}

// The reader is installed before load_time_zones, which needs it to find the zone. tzset then
// makes the C library take up the new TZ, since localtime_r need not look at the variable itself.
// TZ stays changed for the rest of the process.
void prepare() {
    set_time_zone_web_files(zone_file);
    load_time_zones();
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
}

// Runs all 1024 times through our call and then through the peer's in each iteration. Timing whole
// passes spreads the cost of a clock reading over 1024 calls. The counters are nanoseconds per
// call, and a ratio below 1 means that ours is faster.
template <class Ours, class Theirs>
void compare(benchmark::State& state, const char* peer_name, Ours ours_call, Theirs theirs_call) {
    prepare();
    std::vector<uint32_t> times = sample_times();
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        for (uint32_t t : times) ours_call(t);
        auto b = std::chrono::steady_clock::now();
        for (uint32_t t : times) theirs_call(t);
        auto c = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double, std::nano>(b - a).count();
        theirs += std::chrono::duration<double, std::nano>(c - b).count();
    }
    double n = static_cast<double>(state.iterations()) * static_cast<double>(times.size());
    state.counters["calvorn_ns"] = ours / n;
    state.counters[peer_name] = theirs / n;
    state.counters["ratio"] = ours / theirs;
}

// The zone name is built once and captured by reference, so making the string is not part of the
// time.
void local_time_vs_localtime_r(benchmark::State& state) {
    str zone("Europe/Berlin");
    compare(
        state, "localtime_r_ns", [&zone](uint32_t t) { benchmark::DoNotOptimize(get_localtime3(t, zone)); },
        [](uint32_t t) {
            time_t v = t;
            tm h;
            benchmark::DoNotOptimize(localtime_r(&v, &h));
        });
}
BENCHMARK(local_time_vs_localtime_r)->Apply(bench::live_lock);

void get_time_vs_mktime(benchmark::State& state) {
    str zone("Europe/Berlin");
    compare(
        state, "mktime_ns",
        [&zone](uint32_t t) {
            // Here t is just a source of varied fields, not a time. 1700000000 gives year 2024 +
            // 0, month 8 + 1 and day 20 + 1. Days stop at 28 so that each month has them, and
            // 12:30 lies outside the hours in which the clocks change.
            benchmark::DoNotOptimize(get_time(zone, 2024 + static_cast<int32_t>(t % 50),
                                              static_cast<int32_t>(t % 12 + 1), static_cast<int32_t>(t % 28 + 1), 12,
                                              30, 0));
        },
        [](uint32_t t) {
            tm h{};
            // The same fields as on our side in the form of tm: years count from 1900, so 124 is
            // 2024, and months from 0, so 1 is not added.
            h.tm_year = 124 + static_cast<int>(t % 50);
            h.tm_mon = static_cast<int>(t % 12);
            h.tm_mday = static_cast<int>(t % 28 + 1);
            h.tm_hour = 12;
            h.tm_min = 30;
            // A negative value makes mktime find out itself whether daylight-saving time applies,
            // which is part of the work being compared.
            h.tm_isdst = -1;
            benchmark::DoNotOptimize(mktime(&h));
        });
}
BENCHMARK(get_time_vs_mktime)->Apply(bench::live_lock);

void http_date_vs_strftime(benchmark::State& state) {
    compare(
        state, "strftime_ns", [](uint32_t t) { benchmark::DoNotOptimize(format_http_date(t)); },
        [](uint32_t t) {
            time_t v = t;
            tm h;
            // The peer needs two steps, splitting the time in UTC and then formatting it. The GMT
            // in the format is plain text and is right because of gmtime_r. The result has 29
            // characters, so the buffer is ample.
            gmtime_r(&v, &h);
            char buf[64];
            benchmark::DoNotOptimize(strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &h));
        });
}
BENCHMARK(http_date_vs_strftime)->Apply(bench::live_lock);

}  // namespace
