// The two clocks, their conversions and the small text forms of times.
#include "core/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "core/log.h"
#include "core/str.h"
#include "tests/log_capture.h"
#include "tests/test_util.h"

// One pointer type serves every row: lambdas without captures convert to it and adapt the
// functions that take 32-bit input.
struct conversion_case {
    const char* name;
    int64_t (*convert)(int64_t);
    int64_t in;
    int64_t out;
};

// Rounded conversions add half a unit and truncate toward zero, so negative
// values round up from -x.5 on.
TEST(clock, conversion_table) {
    // For example -1400000 + 500000 = -900000 gives 0 ms, and -1600000 + 500000 = -1100000 gives
    // -1. The INT32_MAX rows need the product taken in 64 bits. The 8 kHz rows truncate without
    // rounding: a sample lasts 125000 ns, so 249999 ns is still 1.
    const conversion_case cases[] = {
        {"ms_to_ns", [](int64_t v) { return static_cast<int64_t>(ms_to_ns(static_cast<int32_t>(v))); }, 7, 7000000},
        {"ms_to_ns", [](int64_t v) { return static_cast<int64_t>(ms_to_ns(static_cast<int32_t>(v))); }, -3, -3000000},
        {"ms_to_ns", [](int64_t v) { return static_cast<int64_t>(ms_to_ns(static_cast<int32_t>(v))); }, INT32_MAX,
         int64_t{INT32_MAX} * 1000000},
        {"s_to_ns", [](int64_t v) { return static_cast<int64_t>(s_to_ns(static_cast<int32_t>(v))); }, INT32_MAX,
         int64_t{INT32_MAX} * 1000000000},
        {"s_to_ns", [](int64_t v) { return static_cast<int64_t>(s_to_ns(static_cast<int32_t>(v))); }, -2, -2000000000},
        {"ns_to_ms_rounded", ns_to_ms_rounded, 1499999, 1},
        {"ns_to_ms_rounded", ns_to_ms_rounded, 1500000, 2},
        {"ns_to_ms_rounded", ns_to_ms_rounded, -1400000, 0},
        {"ns_to_ms_rounded", ns_to_ms_rounded, -1500000, -1},
        {"ns_to_ms_rounded", ns_to_ms_rounded, -1600000, -1},
        {"ns_to_s_rounded", ns_to_s_rounded, 2499999999, 2},
        {"ns_to_s_rounded", ns_to_s_rounded, 2500000000, 3},
        {"ns_to_s_rounded", ns_to_s_rounded, -700000000, 0},
        {"ns_to_us_rounded", ns_to_us_rounded, 1499, 1},
        {"ns_to_us_rounded", ns_to_us_rounded, 1500, 2},
        {"ns_to_8khz_samples", ns_to_8khz_samples, 20000000, 160},
        {"ns_to_8khz_samples", ns_to_8khz_samples, 249999, 1},
        {"ns_to_8khz_samples", ns_to_8khz_samples, 124999, 0},
    };
    for (const conversion_case& c : cases) EXPECT_EQ(c.convert(c.in), c.out) << c.name << "(" << c.in << ")";
}

// The expected value is a minus b in milliseconds, negative when a is the earlier time.
struct diff_case {
    uint64_t a, b;
    int32_t ms;
};

// The times are unsigned but the difference is signed, with the same rounding as above: t +
// 500499999 against t gives 500999999 / 1000000 = 500, and one nanosecond more gives 501.
TEST(clock, ns_diff_ms_rounding) {
    const uint64_t t = 5000000000;  // any time on the scheduler clock
    const diff_case cases[] = {
        {t + 1499999, t, 1},     {t + 1500000, t, 2},     {t, t + 1400000, 0}, {t, t + 1500000, -1},
        {t + 500000, t, 1},      {t + 499999, t, 0},      {t, t, 0},           {t + 500000000, t, 500},
        {t + 500499999, t, 500}, {t + 500500000, t, 501},
    };
    for (const diff_case& c : cases) EXPECT_EQ(ns_diff_ms(c.a, c.b), c.ms) << c.a - t << " " << c.b - t;
    EXPECT_EQ(ns_diff(t, t + 7), -7);
    // Half a second is added before truncating: 1.5 s becomes 2, while -1.5 s becomes -1.
    EXPECT_EQ(ns_diff_s(t + 1500000000, t), 2);
    EXPECT_EQ(ns_diff_s(t, t + 1500000000), -1);
}

TEST(clock, millisecond_arithmetic) {
    uint64_t t = 1700000000000;
    // Whole seconds are truncated here, not rounded: 2999 ms is 2 s.
    EXPECT_EQ(ms_diff_s(t + 2999, t), 2u);
    EXPECT_EQ(ms_diff32(t + 5, t), 5);
    EXPECT_EQ(ms_diff32(t, t + 5), -5);
    EXPECT_EQ(ms_diff32(t + 0x100000005, t), 5) << "the low 32 bits only";
    // The add functions change their first argument and also return the new value, so both are
    // checked: t - 2000, then 2500 more gives t + 500.
    uint64_t u = t;
    EXPECT_EQ(add_seconds_ms(u, -2), t - 2000);
    EXPECT_EQ(u, t - 2000);
    EXPECT_EQ(add_ms(u, 2500), t + 500);
    EXPECT_EQ(u, t + 500);
    uint64_t n = 100;
    EXPECT_EQ(add_ns(n, ms_to_ns(1)), 1000100u);
    EXPECT_EQ(n, 1000100u);
    // Zero stands for "not set", so it cannot serve as a real time.
    EXPECT_TRUE(time_is_unset(0));
    EXPECT_FALSE(time_is_unset(1));
}

TEST(clock, format_seconds_ms) {
    // The milliseconds are padded to three digits, 1005 giving "1.005", and the seconds are never
    // split into minutes.
    const struct {
        uint64_t ms;
        const char* text;
    } cases[] = {{0, "0.000"}, {42, "0.042"}, {1005, "1.005"}, {60000, "60.000"}, {123456789, "123456.789"}};
    for (const auto& c : cases) EXPECT_EQ(text(format_seconds_ms(c.ms)), c.text) << c.ms;
}

// The part after the point is a millisecond count, not a fraction.
TEST(clock, parse_seconds_ms) {
    // "1.5" is 1 * 1000 + 5 = 1005, not 1500. With nothing before the point, the 5 of ".5" counts
    // as seconds. The last row is the largest 32-bit value.
    const struct {
        const char* text;
        uint64_t ms;
    } cases[] = {{"", 0},     {"3.007", 3007}, {"1.500", 1500}, {"1.5", 1005},
                 {"2", 2000}, {".5", 5000},    {"0.042", 42},   {"4294967.295", 4294967295}};
    for (const auto& c : cases) EXPECT_EQ(parse_seconds_ms(str(c.text)), c.ms) << '"' << c.text << '"';
    // The round trip holds because the formatter writes all three digits, so the part after the
    // point reads back as the same count.
    for (uint64_t ms : {0ull, 7ull, 1005ull, 86400000ull})
        EXPECT_EQ(parse_seconds_ms(format_seconds_ms(ms)), ms) << "round trip of " << ms;
}

TEST(clock, u64_hex) {
    // The lowest byte comes first, each byte as two lower-case digits with the high one first;
    // this is not the usual way to write a hex number.
    EXPECT_EQ(text(u64_to_hex(1)), "0100000000000000");
    EXPECT_EQ(text(u64_to_hex(0x0123456789abcdefull)), "efcdab8967452301");
    EXPECT_EQ(text(u64_to_hex(0)), "0000000000000000");
    for (uint64_t v : {0ull, 1ull, 0xffull, 0x8000000000000000ull, 0xffffffffffffffffull, 0x0123456789abcdefull})
        EXPECT_EQ(hex_to_u64(u64_to_hex(v)), v) << v;
    EXPECT_EQ(hex_to_u64(str("EFCDAB8967452301")), 0x0123456789abcdefull) << "either case";

    // Input that is not exactly 16 hex digits gives 0, the same result as a valid encoding of
    // zero, so a caller cannot tell the two apart by the value.
    const char* zero_cases[] = {"",
                                "01000000000000",      // 14 digits
                                "010000000000000",     // 15
                                "01000000000000000",   // 17
                                "010000000000000000",  // 18
                                "01000000000000zz",
                                "0100 00000000000"};
    for (const char* t : zero_cases) EXPECT_EQ(hex_to_u64(str(t)), 0u) << '"' << t << '"';
}

TEST(clock, readings) {
    uint64_t a = clock_ns();
    uint64_t b = clock_ns();
    // Two readings in a row may be equal, so only going backwards is ruled out.
    EXPECT_GE(b, a);
    EXPECT_NE(a, 0u);
    // time() reads the coarse clock, which may lag a tick behind; bracket the
    // reading with the fine real-time clock instead.
    auto realtime_ms = [] {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    };
    // All three are whole milliseconds and often equal, hence the inclusive comparisons; the
    // bracket holds as long as the real-time clock is not set back in between.
    uint64_t before = realtime_ms();
    uint64_t wall = now_ms();
    uint64_t after = realtime_ms();
    EXPECT_LE(before, wall);
    EXPECT_LE(wall, after);
}

// Deadlines are on the monotonic clock and normalised.
TEST(clock, deadline_after_ms) {
    // The values lie around whole seconds, where the nanoseconds may carry into the seconds, and
    // end at the largest 32-bit count, about 49.7 days, which needs 64-bit arithmetic.
    const uint32_t cases[] = {0, 1, 999, 1000, 1999, 15000, 0xffffffffu};
    for (uint32_t ms : cases) {
        timespec now;
        // Read before the deadline is computed, so the time that passes in between can only make
        // ahead_ns larger, never negative.
        clock_gettime(CLOCK_MONOTONIC, &now);
        timespec d = deadline_after_ms(ms);
        EXPECT_GE(d.tv_nsec, 0);
        EXPECT_LT(d.tv_nsec, 1000000000);
        int64_t ahead_ns =
            (int64_t{d.tv_sec} - now.tv_sec) * 1000000000 + (int64_t{d.tv_nsec} - now.tv_nsec) - int64_t{ms} * 1000000;
        EXPECT_GE(ahead_ns, 0) << ms;
        // Allows up to a second of delay between the two clock readings, for a busy machine.
        EXPECT_LT(ahead_ns, 1000000000) << ms;
    }
}

TEST(clock, init_scheduler_clock) {
    init_scheduler_clock();
    timespec res;
    ASSERT_EQ(clock_getres(CLOCK_MONOTONIC, &res), 0);
    EXPECT_EQ(scheduler_clock, CLOCK_MONOTONIC);
    EXPECT_EQ(scheduler_tick_ns, 10000000u);
    // Whole microseconds, truncated: a clock resolution of 1 ns gives 0.
    EXPECT_EQ(scheduler_precision_us, static_cast<uint32_t>(res.tv_nsec / 1000));
}

TEST(clock, log_lines) {
    // The logged figure is set by this call, so it has to come before log_scheduler_precision().
    init_scheduler_clock();
    {
        log_capture capture(log_category::general, 7);
        log_scheduler_precision();
        EXPECT_EQ(capture.text(), "") << "level 8 is above the threshold";
    }
    log_capture capture(log_category::general, 8);
    log_scheduler_precision();
    EXPECT_EQ(capture.text(), "Scheduler precision is " + std::to_string(scheduler_precision_us) + " us\n");
}

TEST(clock, log_tick) {
    // The small values check that each byte prints as two digits, leading zeros kept, in memory
    // order.
    const uint8_t bytes[8] = {0x00, 0x01, 0xab, 0xcd, 0xef, 0x10, 0x7f, 0xff};
    {
        log_capture capture(log_category::general, 4);
        log_tick(bytes);
        EXPECT_EQ(capture.text(), "") << "level 5 is above the threshold";
    }
    log_capture capture(log_category::general, 5);
    log_tick(bytes);
    EXPECT_EQ(capture.text(), "tick: 0001abcdef107fff\n");
}
