/*
 * Reads a scheduler clock and the wall clock, and turns their values into text and back.
 * `init_scheduler_clock` picks the clock id that `clock_ns` uses from then on and records the
 * precision that `log_scheduler_precision` prints. The shared variables have no lock, so they must
 * be set before other threads read them.
 */
#include "core/clock.h"

#include <sys/time.h>

#include "core/encoding.h"
#include "core/format.h"
#include "core/log.h"
#include "core/str.h"

constinit clockid_t scheduler_clock = CLOCK_MONOTONIC;
constinit uint64_t scheduler_tick_ns = 0;
constinit uint32_t scheduler_precision_us = 0;

uint64_t clock_ns() {
    timespec ts;
    clock_gettime(scheduler_clock, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t now_ms() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u;
}

timespec deadline_after_ms(uint32_t ms) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000;
    // Both parts are below one second, so one carry is enough: 0.7 s plus 1500 ms gives 1.2 s of
    // nanoseconds, stored as one more second and 0.2 s.
    if (ts.tv_nsec >= 1000000000) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000;
    }
    return ts;
}

str format_seconds_ms(uint64_t ms) {
    return str("%d.%03d", format_arg_int64(static_cast<int64_t>(ms / 1000)),
               format_arg_int(static_cast<int32_t>(ms % 1000)));
}

uint64_t parse_seconds_ms(const str& text) {
    return uint64_t{text.field(0, '.').to_unsigned()} * 1000 + text.field(1, '.').to_unsigned();
}

str u64_to_hex(uint64_t v) {
    uint8_t bytes[8];
    // Shifting fixes the byte order whatever the host's own order is: 1 becomes
    // "0100000000000000".
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    return hex_encode(str(bytes, 8), false);
}

uint64_t hex_to_u64(const str& text) {
    if (text.length() != 16) return 0;
    str bytes = hex_decode(text);
    // A result of 0 is also what an encoded zero gives, so callers cannot tell the two apart.
    if (bytes.length() != 8) return 0;
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<uint64_t>(bytes.at(i));
    return v;
}

void init_scheduler_clock() {
    timespec res;
    if (clock_getres(CLOCK_MONOTONIC, &res) != 0) {
        scheduler_clock = CLOCK_REALTIME;
        clock_getres(CLOCK_REALTIME, &res);
    }
    scheduler_tick_ns = ms_to_ns(10);
    scheduler_precision_us = static_cast<uint32_t>(res.tv_nsec / 1000);
}

void log_scheduler_precision() {
    log_message(log_category::general, 8, "Scheduler precision is %d us", format_arg_uint(scheduler_precision_us));
}

void log_tick(const uint8_t (&bytes)[8]) {
    log_message_lazy(log_category::general, 5,
                     [&] { return str("tick: %s", format_arg_str(hex_encode(str(bytes, 8), false))); });
}
