// named_mutex: the locking switch, tracing records, hold-time checks, the
// lock report in "mutex.txt" and `thread_level`.
//
// Each test runs in its own process and working directory, so a test may
// turn locking on and find "mutex.txt" written only by itself.  Hold times
// at the 500 ms boundary are measured on a clock that the test moves by
// hand: the scheduler clock is pointed at CLOCK_TAI, which nothing else in
// the process reads, and this executable's own clock_gettime answers for it.
#include "core/named_mutex.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/str.h"
#include "tests/test_util.h"

namespace {
constexpr clockid_t hand_clock = CLOCK_TAI;
std::atomic<uint64_t> hand_clock_ns{1000000000000};
}  // namespace

// Every other clock is read from the kernel as usual.
extern "C" int clock_gettime(clockid_t id, struct timespec* ts) noexcept {
    if (id == hand_clock) {
        uint64_t ns = hand_clock_ns.load();
        ts->tv_sec = static_cast<time_t>(ns / 1000000000);
        ts->tv_nsec = static_cast<long>(ns % 1000000000);
        return 0;
    }
    return static_cast<int>(syscall(SYS_clock_gettime, id, ts));
}

namespace {

bool file_exists(const char* name) { return access(name, F_OK) == 0; }

// The lines of "mutex.txt"; every line must end in CR LF.
std::vector<std::string> report_lines() {
    std::string text = read_file("mutex.txt");
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "line without CR LF: " << text.substr(at);
        if (end == std::string::npos) break;
        std::string line = text.substr(at, end - at);
        EXPECT_EQ(line.find('\n'), std::string::npos) << "bare LF in " << line;
        lines.push_back(line);
        at = end + 2;
    }
    return lines;
}

void use_hand_clock() { scheduler_clock = hand_clock; }

void advance_ns(uint64_t ns) { hand_clock_ns += ns; }

// Runs f on another thread and waits for it; fails (instead of hanging) when
// it does not finish within five seconds.
template <class F>
void on_other_thread(F f) {
    std::packaged_task<void()> task(f);
    std::future<void> done = task.get_future();
    std::thread t(std::move(task));
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the other thread is blocked";
        fflush(nullptr);
        _exit(1);
    }
    t.join();
}

struct record_case {
    const char* caller;
    int step;
    int depth;
    int kind;
};

void expect_records(const named_mutex& m, const std::vector<record_case>& newest_first) {
    ASSERT_EQ(m.record_count(), static_cast<int>(newest_first.size()));
    for (size_t i = 0; i < newest_first.size(); ++i) {
        const lock_record& r = m.record_back(static_cast<int>(i));
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_STREQ(r.caller, newest_first[i].caller);
        EXPECT_EQ(r.step, newest_first[i].step);
        EXPECT_EQ(r.depth, newest_first[i].depth);
        EXPECT_EQ(r.kind, newest_first[i].kind);
    }
}

}  // namespace

// While start-up runs on one thread every operation returns at once: nothing
// is taken, recorded or reported, whatever the level.
TEST(named_mutex, disabled_locking_does_nothing) {
    ASSERT_TRUE(locking_disabled);
    named_mutex m;
    m.set_level(2);
    m.lock("start", 1);
    m.lock("start", 2);
    m.unlock("start", 3);
    m.unlock("start", 4);
    m.unlock("start", 5);
    m.must_own("start", 6);
    m.must_not_own("start", 7);
    EXPECT_EQ(m.record_count(), 0);
    EXPECT_FALSE(file_exists("mutex.txt"));

    // The mutex was never really taken: another thread gets it at once.
    locking_disabled = false;
    m.set_level(0);
    on_other_thread([&] {
        m.lock("other", 1);
        m.unlock("other", 1);
    });
    EXPECT_FALSE(file_exists("mutex.txt"));
}

// Nested locks count the depth up and the unlocks down; the owner is cleared
// only by the last unlock, which a later ownership check shows.
TEST(named_mutex, level1_nesting_depths_and_owner) {
    locking_disabled = false;
    named_mutex m;
    m.set_level(1);
    m.lock("f", 1);
    m.lock("f", 2);
    m.lock("f", 3);
    expect_records(m, {{"f", 3, 3, 0}, {"f", 2, 2, 0}, {"f", 1, 1, 0}});
    m.unlock("f", 4);
    EXPECT_EQ(m.record_back(0).depth, 2);
    m.unlock("f", 5);
    EXPECT_EQ(m.record_back(0).depth, 1);
    m.must_own("g", 1);  // still the owner: a record, no report
    EXPECT_FALSE(file_exists("mutex.txt"));
    m.unlock("f", 6);
    expect_records(m, {{"f", 6, 0, 0},
                       {"g", 1, 1, 1},
                       {"f", 5, 1, 0},
                       {"f", 4, 2, 0},
                       {"f", 3, 3, 0},
                       {"f", 2, 2, 0},
                       {"f", 1, 1, 0}});
    EXPECT_EQ(m.record_back(1).time, 0u) << "no times below level 2";

    m.must_own("g", 2);  // no longer the owner
    std::vector<std::string> lines = report_lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Must own: g 2");
    EXPECT_EQ(m.record_count(), 7) << "a failed ownership check adds no record";
    // Records, newest first; the level-1 ownership check has no time.
    std::vector<std::string> records(lines.begin() + 3, lines.end());
    EXPECT_EQ(records, (std::vector<std::string>{"  [0] f:6", "  [T] g:1", "  [1] f:5", "  [2] f:4", "  [3] f:3",
                                                 "  [2] f:2", "  [1] f:1"}));
}

TEST(named_mutex, level2_hold_of_600ms_is_reported_by_the_unlock) {
    use_hand_clock();
    locking_disabled = false;
    named_mutex m;
    m.set_level(2);
    m.lock("hold", 1);
    advance_ns(600000000);
    m.unlock("release", 7);
    std::vector<std::string> lines = report_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Mutex was locked for more than 500 ms: release 7");
    EXPECT_EQ(m.record_back(0).depth, 0) << "the unlock itself goes on";
}

// "More than 500 ms" is 501 or more after rounding to whole milliseconds.
TEST(named_mutex, level2_hold_time_boundary) {
    use_hand_clock();
    locking_disabled = false;
    named_mutex m;
    m.set_level(2);
    const struct {
        uint64_t hold_ns;
        bool reported;
    } cases[] = {{500000000, false}, {500499999, false}, {500500000, true}, {100, false}, {3000000000, true}};
    int reports = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hold_ns);
        m.lock("hold", 1);
        advance_ns(c.hold_ns);
        m.unlock("hold", 2);
        std::vector<std::string> lines = report_lines();
        int now = 0;
        for (const std::string& l : lines)
            if (l == "Mutex was locked for more than 500 ms: hold 2") ++now;
        EXPECT_EQ(now, reports + (c.reported ? 1 : 0));
        reports = now;
    }
    // A nested lock restarts the hold: only the time since the latest lock
    // counts.
    m.lock("hold", 3);
    advance_ns(400000000);
    m.lock("hold", 4);
    advance_ns(400000000);
    m.unlock("hold", 5);
    m.unlock("hold", 6);
    EXPECT_EQ(read_file("mutex.txt").find("hold 5"), std::string::npos);
    EXPECT_EQ(read_file("mutex.txt").find("hold 6"), std::string::npos);
}

TEST(named_mutex, level1_records_no_hold_time) {
    locking_disabled = false;
    named_mutex m;
    use_hand_clock();
    m.set_level(1);
    m.lock("hold", 1);
    advance_ns(600000000);
    m.unlock("hold", 2);
    EXPECT_FALSE(file_exists("mutex.txt")) << read_file("mutex.txt");
}

// The whole report: message line, name, time, pid and the records; at level
// 2 an ownership check shows its distance from the latest lock, nested
// locks included.
TEST(named_mutex, report_layout) {
    use_hand_clock();
    locking_disabled = false;
    named_mutex m;
    m.set_name("test_lock");
    m.set_level(2);
    m.lock("f", 1);
    advance_ns(20000000);
    m.lock("f", 2);  // the hold is measured from here on
    advance_ns(30400000);
    m.must_own("g", 3);
    uint64_t before = now_ms() / 1000;
    on_other_thread([&] { m.must_own("peek", 9); });
    uint64_t after = now_ms() / 1000;

    std::vector<std::string> lines = report_lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Must own: peek 9");
    EXPECT_EQ(lines[1], "Name: test_lock");
    ASSERT_EQ(lines[2].rfind("Time: ", 0), 0u);
    uint64_t t = std::stoull(lines[2].substr(6));
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    EXPECT_EQ(lines[3], "PID: " + std::to_string(getpid()));
    EXPECT_EQ(lines[4], "  [T] 30 g:3");
    EXPECT_EQ(lines[5], "  [2] f:2");
    EXPECT_EQ(lines[6], "  [1] f:1");
    m.unlock("f", 4);
    m.unlock("f", 5);

    // Without a name the line is left out; reports are appended.
    named_mutex plain;
    plain.set_level(1);
    plain.must_not_own("x", 1);  // not the owner: nothing
    plain.lock("x", 2);
    plain.must_not_own("x", 3);
    plain.unlock("x", 4);
    lines = report_lines();
    ASSERT_EQ(lines.size(), 7u + 4u);
    EXPECT_EQ(lines[7], "Must not own: x 3");
    EXPECT_EQ(lines[8].rfind("Time: ", 0), 0u);
    EXPECT_EQ(lines[10], "  [1] x:2");
}

// The ring keeps the last 128 records; the report lists them newest first.
TEST(named_mutex, report_lists_the_last_128_records) {
    locking_disabled = false;
    named_mutex m;
    m.set_level(1);
    for (int i = 0; i < 100; ++i) {
        m.lock("op", i);
        m.unlock("op", 1000 + i);
    }
    EXPECT_EQ(m.record_count(), 128);
    on_other_thread([&] { m.must_own("peek", 1); });
    std::vector<std::string> lines = report_lines();
    ASSERT_EQ(lines.size(), 3u + 128u);
    // 200 operations; the report holds operations 199 down to 72.
    for (int k = 0; k < 128; ++k) {
        int op = 199 - k;
        int i = op / 2;
        std::string expected = op % 2 ? "  [0] op:" + std::to_string(1000 + i) : "  [1] op:" + std::to_string(i);
        ASSERT_EQ(lines[3 + k], expected) << "record " << k;
    }
}

// A failed ownership check only reports: the caller carries on.
TEST(named_mutex, must_own_from_a_non_owner_reports_and_continues) {
    locking_disabled = false;
    named_mutex m;
    m.set_level(1);
    m.lock("holder", 1);
    bool continued = false;
    on_other_thread([&] {
        m.must_own("intruder", 4);
        continued = true;
    });
    EXPECT_TRUE(continued);
    EXPECT_EQ(m.record_count(), 1);
    std::vector<std::string> lines = report_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Must own: intruder 4");
    m.must_own("holder", 2);  // the holder is still the owner
    EXPECT_EQ(m.record_count(), 2);
    m.unlock("holder", 3);
    EXPECT_EQ(report_lines().size(), lines.size()) << "no further report";
}

// No owner is recorded at level 0, so raising the level while the lock is
// held makes the holder's next check and its unlock report.
TEST(named_mutex, raising_the_level_while_held) {
    locking_disabled = false;
    named_mutex m;
    m.lock("f", 1);
    m.set_level(1);
    m.must_own("f", 2);
    m.unlock("f", 3);
    std::string text = read_file("mutex.txt");
    EXPECT_EQ(text.rfind("Must own: f 2\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("\r\nUnlocking without previous locking: f 3\r\n"), std::string::npos) << text;
    EXPECT_EQ(m.record_count(), 1);
    // The lock was released: another thread takes it.
    on_other_thread([&] {
        m.lock("other", 1);
        m.unlock("other", 2);
    });
}

TEST(named_mutex, unlock_without_holding_reports_twice) {
    locking_disabled = false;
    named_mutex m;
    m.set_level(1);
    m.unlock("stray", 3);
    std::vector<std::string> lines = report_lines();
    std::vector<std::string> firsts;
    for (const std::string& l : lines)
        if (l.find(": stray 3") != std::string::npos) firsts.push_back(l);
    EXPECT_EQ(firsts, (std::vector<std::string>{"Unlocking without previous locking: stray 3",
                                                "Unlocking the mutex failed: stray 3"}));
}

TEST(named_mutex, destructor_of_a_held_mutex_reports_an_alert) {
    locking_disabled = false;
    {
        named_mutex m;
        m.set_level(1);
        m.lock("f", 1);
    }
    std::vector<std::string> lines = report_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Alert: Destructor called when mutex still locked 0");
    {
        named_mutex quiet;  // level 0: no report
        quiet.lock("f", 1);
    }
    EXPECT_EQ(report_lines().size(), lines.size());
}

struct level_case {
    const char* text;
    unsigned ctrl, srv, log, str, ip;
};

// The five traced locks take the level of their keyword, 0 when it is
// missing; "bw", "tls" and unknown keywords change nothing.
TEST(named_mutex, apply_thread_level) {
    named_mutex log_lock_stand_in;
    named_mutex ip_lock_stand_in;
    named_mutex untraced;
    register_traced_lock("log", &log_lock_stand_in);
    register_traced_lock("ip", &ip_lock_stand_in);
    register_traced_lock("foo", &untraced);
    register_traced_lock("tls", &untraced);
    named_mutex* traced[] = {&ctrl_run_mutex, &srv_run_mutex, &log_lock_stand_in, &string_lock, &ip_lock_stand_in};
    const level_case cases[] = {
        {"ctrl=2 bw=3 foo=9", 2, 0, 0, 0, 0},    {"srv=1 log=2 str=1 ip=2 ctrl=1", 1, 1, 2, 1, 2},
        {"  ctrl=1    ctrl=2  ", 2, 0, 0, 0, 0}, {"ctrl srv= log=x str=3y tls=2", 0, 0, 0, 3, 0},
        {"ctrl=2,srv=1", 2, 0, 0, 0, 0},         {"", 0, 0, 0, 0, 0},
    };
    for (const level_case& c : cases) {
        SCOPED_TRACE(c.text);
        for (named_mutex* m : traced) m->set_level(7);
        untraced.set_level(5);
        apply_thread_level(c.text);
        EXPECT_EQ(ctrl_run_mutex.level(), c.ctrl);
        EXPECT_EQ(srv_run_mutex.level(), c.srv);
        EXPECT_EQ(log_lock_stand_in.level(), c.log);
        EXPECT_EQ(string_lock.level(), c.str);
        EXPECT_EQ(ip_lock_stand_in.level(), c.ip);
        EXPECT_EQ(untraced.level(), 5u);
    }
    apply_thread_level(nullptr);
    EXPECT_EQ(ctrl_run_mutex.level(), 0u);
}
