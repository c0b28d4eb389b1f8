/*
 * Keeps recent log messages in memory, in one global buffer and one buffer per domain, and passes
 * the global ones on to standard error, a log file and syslog. A message is checked against atomic
 * thresholds without a lock, then goes under log_lock through repeat suppression (add_message)
 * into its buffer (store). For the global buffer, store also queues a copy, which log_write_queued
 * takes in batches and writes with the lock released, so a slow disk does not hold up the threads
 * that log. Before run_logging_loop starts, echoes are written at once and log_drain empties the
 * queue itself.
 */
#include "core/log.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/file.h"
#include "core/format.h"
#include "core/no_destroy.h"
#include "core/setting_list.h"
#include "core/syslog.h"
#include "core/wait_event.h"

// While this is false, log_enabled and log_enabled_domain refuse every message. The
// log_add_message functions do not look at it, so their callers must have asked first.
bool logging_active = false;

namespace {

struct category_row {
    int32_t number;
    const char* name;
    int setting;  // the threshold setting, -1 for none
};
constexpr category_row categories[] = {
#define CALVORN_LOG_CATEGORY_ROW(id, number, name, setting) {number, name, setting},
    CALVORN_LOG_CATEGORIES(CALVORN_LOG_CATEGORY_ROW)
#undef CALVORN_LOG_CATEGORY_ROW
};
// The code indexes this table and the level arrays directly by category number, so a row out of
// place would give a category another one's name and setting.
constexpr bool categories_by_position() {
    for (int c = 0; c < log_category_count; ++c)
        if (categories[c].number != c) return false;
    return true;
}
static_assert(categories_by_position(), "a category's number is its row");

// The queue of the logging thread is bounded so that a stalled disk costs
// lines, not memory.
constexpr size_t queue_max_entries = 10000;
// Counts the bytes of text and attachment only, 16 * 1,048,576 = 16,777,216 in all. A single line
// larger than that is dropped even when the queue is empty.
constexpr size_t queue_max_bytes = 16u << 20;
constexpr uint32_t logging_wait_ms = 60000;

// constinit makes the lock ready before any constructor of a static object runs, so code that runs
// that early can already take it.
constinit no_destroy<named_mutex> log_lock_storage;

// Where the entry goes is decided when it is queued, so a later change of the echo setting does
// not affect lines already waiting.
struct queued_entry {
    log_entry entry;
    bool echo = false;    // still to be written to standard error
    bool output = false;  // to the log file and syslog
};

// Everything below is guarded by log_lock unless it is atomic.
struct log_state {
    // Empty means no log file. The first '$' stands for the local date of the entry, see
    // log_file_name.
    str pattern;
    std::vector<queued_entry> queue;
    size_t queued_bytes = 0;
    // Lines lost since the last marker was made. It goes back to 0 with each marker, while
    // dropped_total keeps counting.
    uint64_t dropped_pending = 0;
    wait_event wakeup;
};

log_state& state() {
    static no_destroy<log_state> s;
    return s.value;
}

std::atomic<bool> echo_stderr{false};
// Set once by run_logging_loop and never cleared. It decides who writes: until then store echoes
// directly and log_drain calls log_write_queued on its own thread.
std::atomic<bool> logging_thread_running{false};
// A batch taken from the queue is being written (the queue alone looks
// empty meanwhile).
std::atomic<bool> writing_batch{false};
std::atomic<int32_t> keep_days{3};
std::atomic<uint64_t> dropped_total{0};

// The domain logs are looked up without log_lock by log_enabled_domain, so
// they live in an open-addressing table of atomic pointers to records that
// are never freed: deleting a domain's log empties its record and marks it
// absent, and a later log for the same domain reuses it.  A full table is
// replaced by one twice its size; the old one stays allocated for readers
// that may still walk it.  Changes happen under log_lock.
struct domain_record {
    explicit domain_record(int32_t d) : domain(d) {}
    // Constant, so that find_record can compare it without the lock.
    const int32_t domain;
    std::atomic<bool> present{true};
    log_buffer buffer;
};

struct domain_table {
    // n must be a power of two: mask is n - 1 and wraps the slot index with a bitwise and.
    // add_record keeps to this by starting at 16 and doubling.
    explicit domain_table(uint32_t n) : mask(n - 1), slots(new std::atomic<domain_record*>[n]) {
        for (uint32_t i = 0; i < n; ++i) slots[i].store(nullptr, std::memory_order_relaxed);
    }
    uint32_t mask;
    // Counts records marked absent too, because they keep their slots.
    uint32_t used = 0;
    std::unique_ptr<std::atomic<domain_record*>[]> slots;
};

struct domain_logs {
    std::atomic<domain_table*> current{nullptr};
    std::vector<std::unique_ptr<domain_table>> tables;  // every table ever made
};

domain_logs& domains() {
    static no_destroy<domain_logs> d;
    return d.value;
}

// The odd multiplier gives neighbouring domain numbers different slots. With 16 slots, domains 1
// and 17 both start at slot 1; with 32 they part, to slots 17 and 1.
uint32_t slot_of(int32_t domain, uint32_t mask) { return (static_cast<uint32_t>(domain) * 2654435761u) & mask; }

// Walks on from the home slot until it meets the domain or an empty slot. The walk ends because
// add_record leaves at least half of the slots empty. The record returned may be marked absent;
// find_domain_log filters those out.
domain_record* find_record(int32_t domain) {
    domain_table* t = domains().current.load(std::memory_order_acquire);
    if (!t) return nullptr;
    for (uint32_t i = slot_of(domain, t->mask);; i = (i + 1) & t->mask) {
        domain_record* r = t->slots[i].load(std::memory_order_acquire);
        if (!r || r->domain == domain) return r;
    }
}

log_buffer* find_domain_log(int32_t domain) {
    domain_record* r = find_record(domain);
    return r && r->present.load(std::memory_order_acquire) ? &r->buffer : nullptr;
}

// Caller holds log_lock.
void place_record(domain_table& t, domain_record* r) {
    uint32_t i = slot_of(r->domain, t.mask);
    while (t.slots[i].load(std::memory_order_relaxed)) i = (i + 1) & t.mask;
    // Release order pairs with the acquire load in find_record: a reader that sees the pointer
    // also sees the finished record.
    t.slots[i].store(r, std::memory_order_release);
    ++t.used;
}

// Caller holds log_lock.
void add_record(domain_record* r) {
    domain_logs& d = domains();
    domain_table* t = d.current.load(std::memory_order_relaxed);
    // Grows before more than half of the slots are used: 16 slots take 8 records, and the ninth
    // gives (8 + 1) * 2 = 18 > 16, so a table of 32 is made.
    if (!t || (t->used + 1) * 2 > t->mask + 1) {
        auto bigger = std::make_unique<domain_table>(t ? (t->mask + 1) * 2 : 16);
        if (t)
            for (uint32_t i = 0; i <= t->mask; ++i)
                if (domain_record* old = t->slots[i].load(std::memory_order_relaxed)) place_record(*bigger, old);
        t = bigger.get();
        d.tables.push_back(std::move(bigger));
    }
    place_record(*t, r);
    // Published only after the old records and the new one are in place, so a reader walking
    // without the lock finds either the old table or a complete new one.
    d.current.store(t, std::memory_order_release);
}

// Empties the entries and the memory of the last message, so that the
// first message after a clear is stored even when it repeats the one
// before.  Caller holds log_lock.
void forget_entries(log_buffer& b) {
    b.entries.clear();
    b.last_text.clear();
    b.last_attachment.clear();
    b.repeat_count = 0;
}

// Empties a record for reuse.  Caller holds log_lock.
void reset_buffer(log_buffer& b) {
    forget_entries(b);
    b.stop_time = 0;
    b.stopped.store(false, std::memory_order_relaxed);
    for (auto& l : b.levels) l.store(0, std::memory_order_relaxed);
    b.limit = 0;
    b.last_level = b.last_category = b.last_domain = 0;
}

// A number is taken as it is, "true" in any case counts as 5, and anything else, empty text
// included, as 0.
int32_t threshold_from_text(const str& text) {
    str t = text.trim_set(whitespace_str);
    if (t.is_integer()) return t.to_int();
    return t.equals_nocase("true") ? 5 : 0;
}

bool valid_category(int32_t c) { return c >= 0 && c < log_category_count; }

// A threshold lets through its own level and those below: 5 passes level 5 but not 9. Packets
// ignore the threshold and are held back only by a stopped buffer.
bool passes(const log_buffer& b, log_category category, int level) {
    if (b.stopped.load(std::memory_order_relaxed)) return false;
    return category == log_category::packets ||
           b.levels[static_cast<int>(category)].load(std::memory_order_relaxed) >= level;
}

// The local time of an entry; the logging thread asks for the same second
// many times in a row.
tm local_time_of(uint64_t time_ms) {
    // Starts at -1, which no entry's time can give, so the first call always converts. Being per
    // thread, the cached value needs no lock.
    thread_local time_t last_second = -1;
    thread_local tm last_tm{};
    time_t s = static_cast<time_t>(time_ms / 1000);
    if (s != last_second) {
        localtime_r(&s, &last_tm);
        last_second = s;
    }
    return last_tm;
}

void write_to_stderr(const log_entry& e) {
    str line = format_log_line(e.level, e.text, e.attachment, local_time_of(e.time));
    fwrite(line.c_str(), 1, static_cast<size_t>(line.length()), stderr);
    fputc('\n', stderr);
}

// Carries the time at which it is made, not that of the lost lines. It goes only to the outputs
// and is not stored in the memory buffer.
queued_entry dropped_marker(uint64_t count) {
    queued_entry q;
    q.entry.level = 1;
    q.entry.category = static_cast<int32_t>(log_category::general);
    q.entry.time = now_ms();
    q.entry.text = str("%u log lines were dropped: the logging thread fell behind", format_arg_ulong(count));
    q.echo = echo_stderr.load(std::memory_order_relaxed);
    q.output = true;
    return q;
}

// Caller holds log_lock.
void enqueue(const log_entry& e, bool echo, bool output) {
    log_state& s = state();
    size_t bytes = static_cast<size_t>(e.text.length()) + static_cast<size_t>(e.attachment.length());
    // Only the copy for the outputs is lost here; store has already put the entry into the memory
    // buffer.
    if (s.queue.size() >= queue_max_entries || s.queued_bytes + bytes > queue_max_bytes) {
        ++s.dropped_pending;
        dropped_total.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Read before the marker is pushed; afterwards the queue would no longer look empty and the
    // thread would not be signalled.
    bool was_empty = s.queue.empty();
    if (s.dropped_pending > 0) {
        // Placed ahead of the new line, so the log shows the gap where it happened.
        s.queue.push_back(dropped_marker(s.dropped_pending));
        s.dropped_pending = 0;
    }
    s.queue.push_back(queued_entry{e, echo, output});
    s.queued_bytes += bytes;
    // One signal per batch: the thread takes the whole queue when it wakes.
    if (was_empty) s.wakeup.signal();
}

// Declared ahead because store and add_message call each other: a store that ends the logging
// window flushes the repeat line through add_message.
void add_message(log_buffer& b, bool global, log_category category, int level, int32_t domain, const str& text,
                 const str& attachment);

void trim_to_limit(log_buffer& b) {
    // A negative limit keeps everything. With 0 the entry just added is removed again, yet a
    // global one still reaches the outputs, since store goes on with its own copy.
    if (b.limit < 0) return;
    while (b.entries.size() > static_cast<size_t>(b.limit)) b.entries.pop_front();
}

// Stores one entry in a buffer (write_log_global and write_log_domain).
// Caller holds log_lock.
void store(log_buffer& b, bool global, int32_t category, int level, int32_t domain, const str& text,
           const str& attachment) {
    log_lock_storage.value.must_own(global ? "write_log_global" : "write_log_domain", 1);
    log_entry e{level, category, domain, now_ms(), text, attachment};
    if (b.stop_time != 0 && e.time > b.stop_time) {
        // The logging window is over: flush a pending repeat line, then stop.
        b.stop_time = 0;
        // The empty text stores nothing itself and only flushes a repeat count. stop_time is
        // already 0, so the nested store does not enter this branch again, and stopped is set only
        // afterwards, or the repeat line would be refused.
        add_message(b, global, static_cast<log_category>(category), level, domain, str(), str());
        b.stopped.store(true, std::memory_order_relaxed);
        return;
    }
    if (b.stopped.load(std::memory_order_relaxed)) return;
    b.entries.push_back(e);
    trim_to_limit(b);
    // Domain logs live in memory only; echo, file and syslog get the global log.
    if (!global) return;

    bool echo = echo_stderr.load(std::memory_order_relaxed);
    if (echo && !logging_thread_running.load(std::memory_order_acquire)) {
        // Before the logging thread runs (start-up) the echo is immediate,
        // so that a failing start-up still shows its messages.
        write_to_stderr(e);
        fflush(stderr);
        echo = false;
    }
    bool output = !state().pattern.empty() || log_syslog().enabled();
    if (echo || output) enqueue(e, echo, output);
}

// Repeat suppression, then storing.  Caller holds log_lock.
void add_message(log_buffer& b, bool global, log_category category, int level, int32_t domain, const str& text,
                 const str& attachment) {
    int32_t c = static_cast<int32_t>(category);
    // Everything except the time must match. Empty text never counts as a repeat, since it is the
    // request to flush.
    if (!text.empty() && text.equals(b.last_text) && attachment.equals(b.last_attachment) && domain == b.last_domain &&
        c == b.last_category && level == b.last_level) {
        ++b.repeat_count;
        return;
    }
    if (b.repeat_count > 0) {
        // The count includes the first, stored message: three equal messages leave repeat_count at
        // 2 and give "repeated 3 times". The line appears only when a different message comes or
        // the window ends.
        str line("Last message repeated %d times", format_arg_int(b.repeat_count + 1));
        // The count is cleared after the store: a store that ends the logging
        // window flushes the line itself, and this attempt is then dropped.
        store(b, global, b.last_category, b.last_level, b.last_domain, line, str());
        b.repeat_count = 0;
    }
    if (text.empty()) return;
    b.last_text = text;
    b.last_attachment = attachment;
    b.last_domain = domain;
    b.last_category = c;
    b.last_level = level;
    store(b, global, c, level, domain, text, attachment);
}

// Empty text or "never" lifts the time limit and restarts a stopped log. Otherwise the text is a
// number of seconds, and stop_now stops the log at once instead of when they have passed.
void set_duration(log_buffer& b, const str& text, bool stop_now) {
    str t = text.trim_set(whitespace_str);
    if (t.empty() || t.equals("never")) {
        b.stopped.store(false, std::memory_order_relaxed);
        b.stop_time = 0;
        return;
    }
    b.stopped.store(stop_now, std::memory_order_relaxed);
    // Widened before multiplying: 3,000,000 seconds are 3,000,000,000 ms, more than 32 signed bits
    // hold.
    b.stop_time = now_ms() + static_cast<uint64_t>(static_cast<int64_t>(t.to_int()) * 1000);
}

// Caller holds log_lock.
log_buffer& domain_log_nolock(int32_t domain) {
    // Looks for the record itself, absent or not, so that a deleted domain gets its old record
    // back rather than a second one in the table.
    domain_record* r = find_record(domain);
    if (!r) {
        r = new domain_record(domain);
        add_record(r);
    }
    r->present.store(true, std::memory_order_release);
    return r->buffer;
}

[[maybe_unused]] const bool log_lock_traced = (register_traced_lock("log", &log_lock_storage.value), true);

}  // namespace

named_mutex& log_lock = log_lock_storage.value;

log_buffer& global_log() {
    static no_destroy<log_buffer> b;
    return b.value;
}

bool log_enabled(log_category category, int level) {
    if (!logging_active || !valid_category(static_cast<int32_t>(category))) return false;
    return passes(global_log(), category, level);
}

void log_message(log_category category, int level, const char* text) {
    if (log_enabled(category, level)) log_add_message_global(category, level, 0, str(text), str());
}

void log_message(log_category category, int level, const str& text) {
    if (log_enabled(category, level)) log_add_message_global(category, level, 0, text, str());
}

void log_domain_message(log_category category, int level, int32_t domain, const char* text) {
    log_domain_message_lazy(category, level, domain, [text] { return str(text); });
}

bool log_enabled_domain(log_category category, int level, int32_t domain) {
    if (!logging_active || !valid_category(static_cast<int32_t>(category))) return false;
    log_buffer* b = find_domain_log(domain);
    return b && passes(*b, category, level);
}

int32_t get_log_level(log_category category) {
    int32_t c = static_cast<int32_t>(category);
    return valid_category(c) ? global_log().levels[c].load(std::memory_order_relaxed) : 0;
}

// The higher of the two thresholds, so one question tells whether either log wants a message:
// global 3 and domain 7 give 7.
int32_t effective_log_level(log_category category, int32_t domain) {
    int32_t c = static_cast<int32_t>(category);
    if (!valid_category(c)) return 0;
    int32_t g = global_log().levels[c].load(std::memory_order_relaxed);
    log_buffer* b = find_domain_log(domain);
    if (!b) return g;
    int32_t d = b->levels[c].load(std::memory_order_relaxed);
    return d > g ? d : g;
}

void log_add_message_global(log_category category, int level, int32_t domain, const str& text, const str& attachment) {
    log_lock.lock("log_add_message_global", 1);
    add_message(global_log(), true, category, level, domain, text, attachment);
    log_lock.unlock("log_add_message_global", 2);
}

// Creates the domain's log when there is none, whereas log_enabled_domain answers false for such a
// domain.
void log_add_message_domain(log_category category, int level, int32_t domain, const str& text, const str& attachment) {
    log_lock.lock("log_add_message_domain", 1);
    add_message(domain_log_nolock(domain), false, category, level, domain, text, attachment);
    log_lock.unlock("log_add_message_domain", 2);
}

void set_log_level(log_category category, const str& text) {
    int32_t c = static_cast<int32_t>(category);
    if (!valid_category(c)) return;
    // Needs no lock, as the level is atomic and the global buffer always exists. The domain
    // version takes it because it may have to add a record.
    global_log().levels[c].store(threshold_from_text(text), std::memory_order_relaxed);
}

void set_domain_log_level(int32_t domain, log_category category, const str& text) {
    int32_t c = static_cast<int32_t>(category);
    if (!valid_category(c)) return;
    log_lock.lock("set_domain_log_level", 1);
    domain_log_nolock(domain).levels[c].store(threshold_from_text(text), std::memory_order_relaxed);
    log_lock.unlock("set_domain_log_level", 2);
}

void set_log_length(int32_t limit) {
    log_lock.lock("set_log_length", 1);
    // Takes effect with the next stored entry; nothing is trimmed here.
    global_log().limit = limit;
    log_lock.unlock("set_log_length", 2);
}

void set_domain_log_length(int32_t domain, int32_t limit) {
    log_lock.lock("set_domain_log_length", 1);
    domain_log_nolock(domain).limit = limit;
    log_lock.unlock("set_domain_log_length", 2);
}

void set_log_duration(const str& text, bool stop_now) {
    log_lock.lock("set_log_duration", 1);
    set_duration(global_log(), text, stop_now);
    log_lock.unlock("set_log_duration", 2);
}

void set_domain_log_duration(int32_t domain, const str& text, bool stop_now) {
    log_lock.lock("set_domain_log_duration", 1);
    set_duration(domain_log_nolock(domain), text, stop_now);
    log_lock.unlock("set_domain_log_duration", 2);
}

void set_log_file(const str& pattern) {
    log_lock.must_not_own("set_log_file", 1);
    log_lock.lock("set_log_file", 2);
    state().pattern = pattern;
    log_lock.unlock("set_log_file", 3);
}

void set_log_stderr(bool echo) { echo_stderr.store(echo, std::memory_order_relaxed); }

void set_log_keep(int32_t days) { keep_days.store(days, std::memory_order_relaxed); }

void set_syslog_server(const str& text) { log_syslog().set_destination(text); }

int32_t log_category_of_setting(int setting_index) {
    for (int c = 0; c < log_category_count; ++c)
        if (categories[c].setting == setting_index) return c;
    return -1;
}

int log_setting_of_category(log_category category) {
    int c = static_cast<int>(category);
    return c >= 0 && c < log_category_count ? categories[c].setting : -1;
}

// The reference stays valid after the unlock because records are never freed, but the fields that
// are not atomic may be used only with log_lock held.
log_buffer& domain_log(int32_t domain) {
    log_lock.lock("domain_log", 1);
    log_buffer& b = domain_log_nolock(domain);
    log_lock.unlock("domain_log", 2);
    return b;
}

int32_t log_entries_size() {
    log_lock.must_own("log_entries_size", 1);
    return static_cast<int32_t>(global_log().entries.size());
}

void clear_log() {
    log_lock.lock("clear_log", 1);
    // Thresholds, limit and logging window stay as they are.
    forget_entries(global_log());
    log_lock.unlock("clear_log", 2);
}

void clear_log(int32_t domain) {
    log_lock.lock("clear_log", 1);
    if (log_buffer* b = find_domain_log(domain)) forget_entries(*b);
    log_lock.unlock("clear_log", 2);
}

void log_delete_domain(int32_t domain) {
    log_lock.lock("log_delete_domain", 1);
    domain_record* r = find_record(domain);
    if (r && r->present.load(std::memory_order_relaxed)) {
        // Marked absent before it is emptied, so new lookups stop finding it first. The record
        // stays in its slot: an empty slot would cut off the domains placed further along the same
        // walk.
        r->present.store(false, std::memory_order_release);
        reset_buffer(r->buffer);
    }
    log_lock.unlock("log_delete_domain", 2);
}

// An unknown number gets the name of row 0.
str log_category_name(int32_t category) { return str(categories[valid_category(category) ? category : 0].name); }

// The time is run together from year to second; tm counts years from 1900 and months from 0. No
// line break is added at the end, the writers do that.
str format_log_line(int32_t level, const str& text, const str& attachment, const tm& local) {
    str line("[%d] %d%02d%02d%02d%02d%02d: %s", format_arg_int(level), format_arg_int(local.tm_year + 1900),
             format_arg_int(local.tm_mon + 1), format_arg_int(local.tm_mday), format_arg_int(local.tm_hour),
             format_arg_int(local.tm_min), format_arg_int(local.tm_sec), format_arg_str(text));
    if (!attachment.empty()) {
        line += '\n';
        line += attachment;
    }
    return line;
}

str sip_log_text(bool tls, const str& packet) {
    // Anything but a NOTIFY over TLS with this Event header is logged as it came.
    if (!tls || !packet.view().starts_with("NOTIFY ") || packet.find(str("Event: refer")) < 1) return packet;
    // The body of a REFER notification carries the transferred call's
    // status line; over TLS it is logged as a fixed one instead.
    str out;
    std::string_view v = packet.view();
    size_t i = 0;
    while (i < v.size()) {
        size_t j = v.find('\n', i);
        size_t next = j == std::string_view::npos ? v.size() : j + 1;
        size_t end = j == std::string_view::npos ? v.size() : j;
        while (end > i && v[end - 1] == '\r') --end;
        str line = packet.substr(static_cast<int>(i), static_cast<int>(end - i));
        if (line.empty()) {
            // The first CR LF is the empty line that ends the headers; the rest is the new body.
            out += "\r\nSIP/2.0 200 Ok\r\n";
            return out;
        }
        int colon = line.find_char(':');
        str name = colon < 0 ? str() : line.left(colon).trim_set(whitespace_str);
        str lower = name.to_lower();
        // "l" is the short form of Content-Length. The new body "SIP/2.0 200 Ok" has 14 bytes, 16
        // with its CR LF, hence the fixed value.
        if (colon >= 0 && (lower.equals("content-length") || lower.equals("l"))) {
            out += name;
            out += ": 16";
        } else {
            out += line;
        }
        out += crlf_str;
        i = next;
    }
    return packet;  // no empty line: logged unchanged
}

str log_file_name(const str& pattern, uint64_t time_ms) {
    int dollar = pattern.find_char('$');
    // Without a '$' the name never changes, so everything goes to one file. Only the first '$' is
    // replaced: "sip-$.log" becomes "sip-", the date and ".log".
    if (dollar < 0) return pattern;
    tm local = local_time_of(time_ms);
    return str("%s%d-%02d-%02d%s", format_arg_str(pattern.left(dollar)), format_arg_int(local.tm_year + 1900),
               format_arg_int(local.tm_mon + 1), format_arg_int(local.tm_mday),
               format_arg_str(pattern.mid(dollar + 1)));
}

void log_output_to_file(log_file_output& out, const log_entry& e, const str& pattern, int32_t keep) {
    str name = log_file_name(pattern, e.time);
    // The name changes with the first entry of a new day or with a new pattern. An empty pattern
    // closes the file here and opens none.
    if (!out.name.empty() && !name.equals(out.name)) {
        if (out.file) fclose(out.file);
        out.file = nullptr;
        out.name.clear();
        if (pattern.contains_char('$') && keep > 0) {
            // Names the file from keep days back. With keep 3, an entry just after midnight on the
            // 10th leads to about 01:00 on the 7th. The extra hour matters when a 23-hour day lies
            // between: 72 hours back would be 23:00 on the 6th, the wrong file.
            int64_t seconds = static_cast<int64_t>(e.time / 1000) - int64_t{keep} * 86400 + 3600;
            if (seconds > 0) remove_file(log_file_name(pattern, static_cast<uint64_t>(seconds) * 1000), true);
        }
    }
    if (!name.empty() && !out.file) {
        // A file that can't be opened is tried again with the next entry.
        str os_name(name);
        os_name += nul_str;
        // Appends, so a restart continues the day's file; "e" closes it in programs the process
        // executes.
        out.file = fopen(os_name.c_str(), "abe");
        out.name = name;
    }
    if (out.file) {
        str line = format_log_line(e.level, e.text, e.attachment, local_time_of(e.time));
        fwrite(line.c_str(), 1, static_cast<size_t>(line.length()), out.file);
        fputc('\n', out.file);
    }
}

void log_write_queued() {
    struct consumer {
        log_file_output out;
        std::vector<queued_entry> batch;
    };
    // Not guarded by log_lock, so only one thread at a time may run this function: the logging
    // thread, or a log_drain caller before that thread runs.
    static no_destroy<consumer> cs;
    consumer& c = cs.value;
    log_state& s = state();

    log_lock.lock("log_write_queued", 1);
    // Swapping keeps the lock short and hands the emptied vector of the last batch, with its
    // memory, back to the queue.
    c.batch.swap(s.queue);
    s.queued_bytes = 0;
    // Set under the same lock as the swap, so log_drain can't find the queue empty and the batch
    // not yet marked.
    writing_batch.store(true, std::memory_order_release);
    // Reports drops that no later line followed, which enqueue had no occasion to mark.
    if (s.dropped_pending > 0) {
        c.batch.push_back(dropped_marker(s.dropped_pending));
        s.dropped_pending = 0;
    }
    str pattern = s.pattern;
    log_lock.unlock("log_write_queued", 2);

    int32_t keep = keep_days.load(std::memory_order_relaxed);
    bool echoed = false;
    for (const queued_entry& q : c.batch) {
        if (q.echo) {
            write_to_stderr(q.entry);
            echoed = true;
        }
        if (!q.output) continue;
        log_output_to_file(c.out, q.entry, pattern, keep);
        log_syslog().send(q.entry.level, q.entry.text, q.entry.attachment, local_time_of(q.entry.time));
    }
    if (c.out.file) fflush(c.out.file);
    if (echoed) fflush(stderr);
    c.batch.clear();
    // Cleared after the flushes, so when log_drain sees it false the lines have left the stdio
    // buffers.
    writing_batch.store(false, std::memory_order_release);
}

bool log_drain(uint32_t wait_ms) {
    if (!logging_thread_running.load(std::memory_order_acquire)) {
        log_write_queued();
        return true;
    }
    log_state& s = state();
    const uint64_t deadline = clock_ns() + uint64_t{wait_ms} * 1000000u;
    for (;;) {
        log_lock.lock("log_drain", 1);
        // Both are needed: the queue is already empty while its last batch is still being written.
        const bool written = s.queue.empty() && !writing_batch.load(std::memory_order_acquire);
        log_lock.unlock("log_drain", 2);
        if (written) return true;
        // Tested after the look at the queue, so a wait of 0 still checks once.
        if (clock_ns() >= deadline) return false;
        s.wakeup.signal();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

[[noreturn]] void run_logging_loop() {
    // Set before the first wait: from here on store queues echoes instead of writing them itself.
    logging_thread_running.store(true, std::memory_order_release);
    wait_event& wakeup = state().wakeup;
    for (;;) {
        // The result is not looked at: each return leads to a write, which does little when
        // nothing is queued.
        wakeup.wait(logging_wait_ms);
        log_write_queued();
    }
}

uint64_t log_dropped_lines() { return dropped_total.load(std::memory_order_relaxed); }
