// A named scope around one unit of work (a timer callback, a queue drain, a
// pass over a connection), and the restart-reason file "reboot.txt".
//
// A scope records its name as the process's current location, so that the
// next start can tell where a crashed process was (with the log-location
// switch on, every entry rewrites "reboot.txt" with reason "crash" and the
// name).  It also measures the pool bytes the unit took and, when asked,
// the time it ran, and logs units above the thresholds; with accounting on
// it adds each unit's bytes to a total per name.
//
// Cost: with both thresholds at 0 and the switch off, entering and leaving
// are a few plain stores and two relaxed reads of the pool counter; no lock,
// no clock read, no allocation.  Names given as C text are kept as the
// pointer (they must live for the whole process: string literals); names
// given as `str` are interned once under a lock.
//
// Threads: scopes are entered on every thread; the current location is one
// process-wide value and the most recent entry on any thread wins.  The
// per-name totals are kept under their own lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/str.h"

// Thresholds and switch, from "--log-memory", "--log-time" and
// "--log-location"; the REST system configuration may change them at run
// time.  Values of 0 or below switch a report off.
extern std::atomic<int64_t> location_memory_threshold;  // bytes
extern std::atomic<int32_t> location_time_threshold;    // ms
extern std::atomic<bool> location_log_switch;
// Per-name byte totals are kept while this is on (statistics request).
extern std::atomic<bool> location_accounting_on;

class location_scope {
public:
    explicit location_scope(const char* name) : name_(name) { enter(); }
    location_scope(const char* name, const str& detail) : name_(name), detail_(detail) { enter(); }
    // A detail that is logged only as `shown(detail)` (a request whose
    // secrets are masked): the work is done only when a report logs it.
    location_scope(const char* name, const str& detail, str (*shown)(const str&))
        : name_(name), detail_(detail), shown_(shown) {
        enter();
    }
    explicit location_scope(const str& name);
    location_scope(const str& name, const str& detail);
    ~location_scope() { leave(); }
    location_scope(const location_scope&) = delete;
    location_scope& operator=(const location_scope&) = delete;

    const char* name() const { return name_; }

private:
    void enter();
    void leave();
    void enter_slow();
    void leave_slow(int64_t delta);

    str logged_detail() const { return shown_ ? shown_(detail_) : detail_; }

    const char* name_;
    str detail_;
    str (*shown_)(const str&) = nullptr;
    uint64_t bytes_at_entry_ = 0;
    uint64_t start_ns_ = 0;
};

// The most names given as `str` that are kept whole; later new ones are
// kept as their first word.
constexpr size_t location_name_limit = 4096;

// The name of the scope entered most recently on any thread ("" before the
// first).
const char* current_location();

// The text logged for a detail: "(%d bytes)" from 4097 bytes on, the text
// itself when every byte is printable (32 to 127, or 7, 10, 13), else its
// lower-case hexadecimal form.
str printable_detail(const str& detail);

// "{...}" of "%j:%d" per name in name order.
str location_memory_report();
// Forgets the per-name totals (tests).
void clear_location_memory_totals();

// The restart-reason file in the working directory.
constexpr const char* restart_reason_file = "reboot.txt";
// Writes {"reason":"<reason>"} (the orderly stops: "update", "exit",
// "reboot").
void write_restart_reason(const char* reason);

// The stop by a signal: {"reason":"SIGTERM"} (the signal's name), with the
// process's scheduler clock ("clock", 16 hexadecimal digits of `clock_ns`)
// and wall clock ("time", `now_ms` in decimal) read at the same moment, so
// that the next start can carry clock times of this run into its own
// (`previous_stop_clock`).
void write_signal_restart_reason(const char* signal_name);
// The clocks that the previous stop left in the file (the file stays for
// `take_restart_reason`): false when it names none (a crash, an orderly
// stop of another kind, no file).
bool previous_stop_clock(uint64_t& clock, uint64_t& time_ms);
// A time of the previous run's scheduler clock on this run's, by the wall
// clock that passed between; 0 when the previous stop named no clocks or
// the time lies before now.
uint64_t carried_clock_time(uint64_t previous_time);

// The reason and location of the previous stop, read from the file, which
// is then removed.  Reason "unknown" when there was no file or it was empty.
struct restart_reason {
    str reason;
    str location;
};
restart_reason take_restart_reason();
