// The two clocks of the system and the arithmetic on their values.
//
// Timers, lock hold times and media pacing use the scheduler clock, a
// monotonic clock read as nanoseconds (`clock_ns`).  Everything shown to
// people or stored uses the wall clock in milliseconds since 1970 (`now_ms`).
// Both are plain 64-bit unsigned counts; 0 means "not set".
#pragma once

#include <cstdint>
#include <ctime>

class str;

extern clockid_t scheduler_clock;
extern uint64_t scheduler_tick_ns;
extern uint32_t scheduler_precision_us;

uint64_t clock_ns();
uint64_t now_ms();

// The monotonic clock `ms` milliseconds ahead: the deadline of timed locks and
// timed waits, which therefore never move with steps of the wall clock.
timespec deadline_after_ms(uint32_t ms);

inline bool time_is_unset(uint64_t t) { return t == 0; }

inline uint64_t ms_to_ns(int32_t ms) { return static_cast<uint64_t>(static_cast<int64_t>(ms) * 1000000); }
inline uint64_t s_to_ns(int32_t s) { return static_cast<uint64_t>(static_cast<int64_t>(s) * 1000000000); }
inline int64_t ns_to_ms_rounded(int64_t ns) { return (ns + 500000) / 1000000; }
inline int64_t ns_to_s_rounded(int64_t ns) { return (ns + 500000000) / 1000000000; }
inline int64_t ns_to_us_rounded(int64_t ns) { return (ns + 500) / 1000; }
inline int64_t ns_to_8khz_samples(int64_t ns) { return ns / 125000; }
inline int64_t ns_diff(uint64_t a, uint64_t b) { return static_cast<int64_t>(a - b); }
inline int32_t ns_diff_ms(uint64_t a, uint64_t b) { return static_cast<int32_t>(ns_to_ms_rounded(ns_diff(a, b))); }
inline int64_t ns_diff_s(uint64_t a, uint64_t b) { return ns_to_s_rounded(ns_diff(a, b)); }
inline uint64_t add_ns(uint64_t& t, uint64_t d) { return t += d; }
inline uint64_t ms_diff_s(uint64_t a, uint64_t b) { return (a - b) / 1000; }
inline int32_t ms_diff32(uint64_t a, uint64_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a - b)); }
inline uint64_t add_seconds_ms(uint64_t& t, int32_t s) {
    return t += static_cast<uint64_t>(static_cast<int64_t>(s) * 1000);
}
inline uint64_t add_ms(uint64_t& t, int32_t ms) { return t += static_cast<uint64_t>(static_cast<int64_t>(ms)); }

// "%d.%03d": whole seconds and milliseconds (1005 gives "1.005").
str format_seconds_ms(uint64_t ms);
// Seconds, a point and a millisecond count: "1.500" is 1500, "1.5" is 1005.
uint64_t parse_seconds_ms(const str& text);
// 16 hex digits of the value's bytes, least significant byte first.
str u64_to_hex(uint64_t v);
// The inverse of u64_to_hex; 0 unless the text decodes to exactly 8 bytes.
uint64_t hex_to_u64(const str& text);

// Chooses the scheduler clock and reads its precision; once, before the
// threads start.
void init_scheduler_clock();
// Logs the precision read by init_scheduler_clock (GENERAL, level 8).
void log_scheduler_precision();
// Logs "tick: " and the eight bytes in lower-case hexadecimal (GENERAL,
// level 5): a diagnostic for a debugging session; the system itself does
// not call it.
void log_tick(const uint8_t (&bytes)[8]);
