/*
 * Measures a unit of work between the construction and destruction of a scope, and keeps the file
 * that tells the next start why the process stopped. enter() publishes the name and notes the pool
 * count, leave() takes the difference, and both go on to a slow part only when a threshold, the
 * switch or the accounting asks for it. The slow parts share one lock. At start-up the stop clocks
 * must be read before take_restart_reason removes the file.
 */
#include "system/location_scope.h"

#include <map>
#include <set>
#include <string>

#include "core/clock.h"
#include "core/encoding.h"
#include "core/file.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/str_pool.h"

std::atomic<int64_t> location_memory_threshold{0};
std::atomic<int32_t> location_time_threshold{0};
std::atomic<bool> location_log_switch{false};
std::atomic<bool> location_accounting_on{false};

namespace {
// Leaving a scope does not put the outer name back: after a nested scope ends, its name stays
// current until the next entry.
std::atomic<const char*> current_name{""};

// Guards the interned names, the per-name totals and the writing of the
// restart-reason file.  Taken only on the slow paths.
named_mutex& location_lock() {
    static no_destroy<named_mutex> m;
    return m.value;
}

std::set<std::string>& interned_names() {
    static no_destroy<std::set<std::string>> names;
    return names.value;
}

std::map<str, int64_t>& totals() {
    static no_destroy<std::map<str, int64_t>> t;
    return t.value;
}

// A kept name lives as long as the process (the current location may
// point at it at any time), so names made from a path, an address or a
// call's number would grow the set without end: once it holds
// `location_name_limit` names, a new name is kept as its first word only
// ("REST", "Call"), which the program's own texts begin with.
const char* intern(const str& name) {
    std::string text(name.view());
    location_lock().lock("location_scope_intern", 1);
    std::set<std::string>& names = interned_names();
    auto it = names.find(text);
    if (it == names.end()) {
        // Without a space find gives npos and the whole name is kept. At the limit a new "Call 17"
        // becomes "Call", and insert hands back the existing element when that word is already
        // held.
        if (names.size() >= location_name_limit) text = text.substr(0, text.find(' '));
        it = names.insert(std::move(text)).first;
    }
    // Set elements do not move when others are inserted, and no name is erased, so the pointer
    // stays valid after the unlock.
    const char* p = it->c_str();
    location_lock().unlock("location_scope_intern", 2);
    return p;
}

void log_usage(const str& text, const str& detail) {
    log_attached_lazy(log_category::general, 1, [&] {
        return log_attached_line{text, detail.empty() ? str() : printable_detail(detail)};
    });
}
}  // namespace

location_scope::location_scope(const str& name) : name_(intern(name)) { enter(); }
location_scope::location_scope(const str& name, const str& detail) : name_(intern(name)), detail_(detail) {
    enter();
}

void location_scope::enter() {
    current_name.store(name_, std::memory_order_relaxed);
    bytes_at_entry_ = pool_bytes_in_use();
    if (location_time_threshold.load(std::memory_order_relaxed) > 0 ||
        location_log_switch.load(std::memory_order_relaxed))
        enter_slow();
}

void location_scope::enter_slow() {
    // start_ns_ stays 0 when timing is off at entry. leave_slow takes that as no start time, so a
    // threshold switched on during the unit reports nothing for it.
    if (location_time_threshold.load(std::memory_order_relaxed) > 0) start_ns_ = clock_ns();
    if (location_log_switch.load(std::memory_order_relaxed)) {
        str text("{\"reason\":\"crash\",\"location\":%j}", format_arg_str(str(name_)));
        // Keeps two threads that enter scopes together from writing the file at once.
        location_lock().lock("location_scope_enter", 1);
        write_file(text, str(restart_reason_file));
        location_lock().unlock("location_scope_enter", 2);
    }
}

void location_scope::leave() {
    // The unsigned difference is read as signed, so a unit that frees more than it takes counts as
    // negative: 1000 bytes at entry and 400 now give -600, which lowers its total and passes no
    // memory threshold.
    int64_t delta = static_cast<int64_t>(pool_bytes_in_use() - bytes_at_entry_);
    if (location_accounting_on.load(std::memory_order_relaxed) ||
        location_memory_threshold.load(std::memory_order_relaxed) > 0 || start_ns_ != 0)
        leave_slow(delta);
}

void location_scope::leave_slow(int64_t delta) {
    if (location_accounting_on.load(std::memory_order_relaxed)) {
        location_lock().lock("location_scope_leave", 1);
        totals()[str(name_)] += delta;
        location_lock().unlock("location_scope_leave", 2);
    }
    int64_t memory = location_memory_threshold.load(std::memory_order_relaxed);
    if (memory > 0 && delta > memory)
        log_usage(str("Resource usage: %s added %d bytes", format_arg_cstr(name_), format_arg_int64(delta)),
                  logged_detail());
    int32_t time = location_time_threshold.load(std::memory_order_relaxed);
    if (time > 0 && start_ns_ != 0) {
        int64_t ms = ns_to_ms_rounded(ns_diff(clock_ns(), start_ns_));
        // Strictly above: with a threshold of 50, 50 ms is silent and 51 ms is logged.
        if (ms > time)
            log_usage(str("Resource usage: %s ran for %dms", format_arg_cstr(name_), format_arg_int64(ms)), logged_detail());
    }
}

const char* current_location() { return current_name.load(std::memory_order_relaxed); }

str printable_detail(const str& detail) {
    // Checked before the scan, so a long detail is neither walked nor doubled in size by the
    // hexadecimal form; 4096 bytes is the longest shown.
    if (detail.length() >= 4097) return str("(%d bytes)", format_arg_int(detail.length()));
    for (char c : detail.view()) {
        unsigned char b = static_cast<unsigned char>(c);
        bool printable = (b >= 32 && b <= 127) || b == 7 || b == 10 || b == 13;
        // One byte outside the set turns the whole text into hexadecimal, so a detail with UTF-8
        // characters beyond ASCII is logged that way.
        if (!printable) return hex_encode(detail, false);
    }
    return detail;
}

str location_memory_report() {
    str body;
    location_lock().lock("location_memory_report", 1);
    for (const auto& [name, total] : totals()) {
        if (!body.empty()) body += ',';
        body += str("%j:%d", format_arg_str(name), format_arg_int64(total));
    }
    location_lock().unlock("location_memory_report", 2);
    return str("{%s}", format_arg_str(body));
}

void clear_location_memory_totals() {
    location_lock().lock("clear_location_memory_totals", 1);
    totals().clear();
    location_lock().unlock("clear_location_memory_totals", 2);
}

void write_restart_reason(const char* reason) {
    write_file(str("{\"reason\":%j}", format_arg_str(str(reason))), str(restart_reason_file));
}

void write_signal_restart_reason(const char* signal_name) {
    write_file(str("{\"reason\":%j,\"clock\":%j,\"time\":%j}", format_arg_str(str(signal_name)),
                   format_arg_str(u64_to_hex(clock_ns())),
                   format_arg_str(str("%d", format_arg_int64(static_cast<int64_t>(now_ms()))))),
               str(restart_reason_file));
}

bool previous_stop_clock(uint64_t& clock, uint64_t& time_ms) {
    json_value v(read_file(str(restart_reason_file), true));
    const str clock_text = v.get_string(str("clock")), time_text = v.get_string(str("time"));
    // The record of a crash or an orderly stop carries no "clock", so the length test fails and
    // both outputs stay untouched.
    if (clock_text.length() != 16 || time_text.empty() || !time_text.is_integer()) return false;
    clock = hex_to_u64(clock_text);
    time_ms = static_cast<uint64_t>(time_text.to_int64());
    return true;
}

uint64_t carried_clock_time(uint64_t previous_time) {
    uint64_t stop_clock = 0, stop_ms = 0;
    if (!previous_stop_clock(stop_clock, stop_ms)) return 0;
    // The wall-clock moment of the time, then its distance from now.
    const int64_t after_stop_ms = (static_cast<int64_t>(previous_time) - static_cast<int64_t>(stop_clock)) / 1000000;
    // Example: a time 5000 ms after the stop clock, a stop at wall time 1000000 and a present time
    // of 1002000 leave 3000 ms, which are added to this run's clock.
    const int64_t left_ms = static_cast<int64_t>(stop_ms) + after_stop_ms - static_cast<int64_t>(now_ms());
    if (left_ms <= 0) return 0;
    return clock_ns() + static_cast<uint64_t>(left_ms) * 1000000u;
}

restart_reason take_restart_reason() {
    str path(restart_reason_file);
    str text = read_file(path, true);
    // Removed once read, so this reason cannot be taken for that of a later stop that writes none.
    remove_file(path, true);
    restart_reason r;
    if (text.empty()) {
        r.reason = "unknown";
        return r;
    }
    json_value v(text);
    r.reason = v.get_string(str("reason"));
    r.location = v.get_string(str("location"));
    return r;
}
