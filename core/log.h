// Logging: categories, levels, the in-memory logs, the log file and syslog.
//
// Every message belongs to a category and has a level from 0 (most
// important) to 9.  Code logs a line with `log_message`, which tests the
// level before it formats anything:
//
//   log_message(log_category::sip, 5, "Received %d bytes", format_arg_int(n));
//
// and, where even the arguments cost work, with the lazy form, whose text is
// built only for a level that passes:
//
//   log_message_lazy(log_category::sip, 9, [&] { return describe(packet); });
//
// The lower layer (`log_enabled`, then `log_add_message_global` or
// `log_add_message_domain`) remains for a domain's log and for attachments.
//
// A message that passes goes to the global in-memory log (and a domain's log
// through the _domain forms), and, through the bounded queue of the logging
// thread, to standard error in the foreground, to the day's log file and to
// the remote syslog server.  Identical consecutive messages are folded into
// one "Last message repeated N times" line.
//
// Hazards and costs:
//  - `log_enabled` reads thresholds without a lock and allocates nothing; a
//    message that does not pass costs a few comparisons.
//  - `log_lock` guards the buffers, the file name and the queue.  Order: a
//    half's lock, then `log_lock`; never take `log_lock` while holding the
//    string lock (logging allocates).
//  - The callers never wait for disk or network: the logging thread writes
//    without `log_lock`.  When it falls behind, the queue (10000 lines or
//    16 MiB) drops lines and a line in the file tells how many.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>

#include "core/format.h"
#include "core/named_mutex.h"
#include "core/str.h"

// The categories: X(id, number, name in log lines, threshold setting or -1).
// Numbers are positions: 0 up, one row each.  Category 15 (PACKETS) has no
// setting: start-up fixes it at 5 and it passes every level anyway.  The
// setting column is read only where the thresholds are (log.cpp).
#define CALVORN_LOG_CATEGORIES(X)                              \
    X(general, 0, "GENERAL", setting_log_event_general)        \
    X(sip, 1, "SIP", setting_log_event_sip)                    \
    X(media, 2, "MEDIA", setting_log_event_media)              \
    X(app, 3, "APP", setting_log_event_app)                    \
    X(email, 4, "EMAIL", setting_log_event_email)              \
    X(webserver, 5, "WEBSERVER", setting_log_event_webserver)  \
    X(reg, 6, "REGISTER", setting_log_event_register)          \
    X(snmp, 7, "SNMP", setting_log_event_snmp)                 \
    X(trunk, 8, "TRUNK", setting_log_event_trunk)              \
    X(soap, 9, "SOAP", setting_log_event_soap)                 \
    X(prov, 10, "PROV", setting_log_event_tftp)                \
    X(webclient, 11, "WEBCLIENT", setting_log_event_webclient) \
    X(pstn, 12, "PSTN", setting_log_event_pstn)                \
    X(tls, 13, "TLS", setting_log_event_tls)                   \
    X(ldap, 14, "LDAP", setting_log_event_ldap)                \
    X(packets, 15, "PACKETS", -1)                              \
    X(config, 16, "CONFIG", setting_log_event_config)          \
    X(acme, 17, "ACME", setting_log_event_acme)                \
    X(dns, 18, "DNS", setting_log_event_dns)                   \
    X(bill, 19, "BILL", setting_log_event_billing)             \
    X(script, 20, "SCRIPT", setting_log_event_script)          \
    X(csta, 21, "CSTA", setting_log_event_csta)                \
    X(crm, 22, "CRM", setting_log_event_crm)                   \
    X(rps, 23, "", setting_log_event_rps)

enum class log_category : int32_t {
#define CALVORN_LOG_CATEGORY_ENUM(id, number, name, setting) id = number,
    CALVORN_LOG_CATEGORIES(CALVORN_LOG_CATEGORY_ENUM)
#undef CALVORN_LOG_CATEGORY_ENUM
};
#define CALVORN_LOG_CATEGORY_COUNT(id, number, name, setting) +1
constexpr int log_category_count = 0 CALVORN_LOG_CATEGORIES(CALVORN_LOG_CATEGORY_COUNT);
#undef CALVORN_LOG_CATEGORY_COUNT

// False until `main` starts and again just before every orderly exit.
extern bool logging_active;

struct log_entry {
    int32_t level = 0;
    int32_t category = 0;
    int32_t domain = 0;  // domain row id, 0 for none
    uint64_t time = 0;   // now_ms when stored
    str text;
    str attachment;
};

// The global log and each domain's log.  Entries, stop time, limit and the
// repeat state are guarded by `log_lock`; the thresholds and the stopped
// flag are read without it.
struct log_buffer {
    std::deque<log_entry> entries;  // oldest first
    uint64_t stop_time = 0;         // end of the logging window, 0 for none
    std::atomic<bool> stopped{false};
    std::atomic<int32_t> levels[log_category_count] = {};
    int32_t limit = 0;  // entries kept; negative keeps all
    str last_text;
    str last_attachment;
    int32_t repeat_count = 0;
    int32_t last_level = 0;
    int32_t last_category = 0;
    int32_t last_domain = 0;
};

extern named_mutex& log_lock;

// Tests.
bool log_enabled(log_category category, int level);
bool log_enabled_domain(log_category category, int level, int32_t domain);
// The global threshold; 0 outside the categories.
int32_t get_log_level(log_category category);
// The larger of the global and the domain's threshold (the global one when
// the domain has no log).
int32_t effective_log_level(log_category category, int32_t domain);

// Adding, after the test passed; an empty attachment for none.
void log_add_message_global(log_category category, int level, int32_t domain, const str& text, const str& attachment);
void log_add_message_domain(log_category category, int level, int32_t domain, const str& text, const str& attachment);

// The one logging function: adds the line to the global log when the level
// passes the category's threshold.  A text without arguments is taken as it
// is (a "%" in it is no conversion); with arguments it is a format, formatted
// only when the level passes; otherwise the arguments' slots are released.
void log_message(log_category category, int level, const char* text);
void log_message(log_category category, int level, const str& text);
template <class... A>
requires(sizeof...(A) >= 1 && (std::same_as<A, format_arg> && ...)) void log_message(log_category category, int level,
                                                                                     const char* format_text,
                                                                                     A... args) {
    if (log_enabled(category, level)) {
        log_add_message_global(category, level, 0, str(format_text, args...), str());
    } else {
        const format_arg slots[] = {args...};
        release_format_args(slots, static_cast<int>(sizeof...(A)));
    }
}
// The lazy form: `make_text()` (returning the text) runs only when the
// level passes.
template <class F>
requires std::invocable<F&>
void log_message_lazy(log_category category, int level, F&& make_text) {
    if (log_enabled(category, level)) log_add_message_global(category, level, 0, make_text(), str());
}
// A line with an attachment (a packet, a body, statistics): `make_line()`
// returns both and runs only when the level passes.
struct log_attached_line {
    str text;
    str attachment;
};
template <class F>
requires std::invocable<F&>
void log_attached_lazy(log_category category, int level, F&& make_line) {
    if (!log_enabled(category, level)) return;
    log_attached_line line = make_line();
    log_add_message_global(category, level, 0, line.text, line.attachment);
}
// The forms for a line of a domain (a domain row id; 0 for none): to the
// global log, noting the domain, when the level passes there, and to the
// domain's own log when it passes there; formatted once when either takes
// the line.
void log_domain_message(log_category category, int level, int32_t domain, const char* text);
template <class F>
requires std::invocable<F&>
void log_domain_message_lazy(log_category category, int level, int32_t domain, F&& make_text) {
    bool global = log_enabled(category, level);
    bool own = domain > 0 && log_enabled_domain(category, level, domain);
    if (!global && !own) return;
    str text = make_text();
    if (global) log_add_message_global(category, level, domain, text, str());
    if (own) log_add_message_domain(category, level, domain, text, str());
}
template <class... A>
requires(sizeof...(A) >= 1 &&
         (std::same_as<A, format_arg> && ...)) void log_domain_message(log_category category, int level, int32_t domain,
                                                                       const char* format_text, A... args) {
    bool formatted = false;
    log_domain_message_lazy(category, level, domain, [&] {
        formatted = true;
        return str(format_text, args...);
    });
    if (!formatted) {
        const format_arg slots[] = {args...};
        release_format_args(slots, static_cast<int>(sizeof...(A)));
    }
}

// Configuration, from the settings and a domain's log settings.
// The global threshold of a category from a setting's text: a decimal
// number, "true" (5), anything else 0.
void set_log_level(log_category category, const str& text);
void set_domain_log_level(int32_t domain, log_category category, const str& text);
void set_log_length(int32_t limit);
void set_domain_log_length(int32_t domain, int32_t limit);
// An empty text or "never" runs without end; a number of seconds opens a
// logging window that ends at the first message after it.
void set_log_duration(const str& text, bool stop_now);
void set_domain_log_duration(int32_t domain, const str& text, bool stop_now);
// The file name pattern; its first "$" becomes the local date YYYY-MM-DD.
void set_log_file(const str& pattern);
void set_log_stderr(bool echo);
// Days of log files to keep (setting `log_keep`, 3 by default).
void set_log_keep(int32_t days);
// The remote syslog destination ("" disables it).
void set_syslog_server(const str& text);

// The category of a threshold setting (by setting index); -1 for an index
// that is no threshold setting.
int32_t log_category_of_setting(int setting_index);
// The threshold setting of a category; -1 for PACKETS, which has none.
int log_setting_of_category(log_category category);

// Reading and clearing; the caller holds `log_lock` while it reads entries.
log_buffer& global_log();
// Creates the domain's log on first use; the reference stays valid for the
// life of the process (a deleted log is emptied, not freed).
log_buffer& domain_log(int32_t domain);
int32_t log_entries_size();
// Empties the log; the next message is stored even when it repeats the last
// one before the clear.
void clear_log();
void clear_log(int32_t domain);
void log_delete_domain(int32_t domain);

// The name of a category; "GENERAL" for any number outside 0-23.
str log_category_name(int32_t category);
// "[level] YYYYMMDDhhmmss: text", then a line feed and the attachment when
// there is one.
str format_log_line(int32_t level, const str& text, const str& attachment, const tm& local);
// The text under which a sent SIP packet is logged: the packet, except that
// a NOTIFY with "Event: refer" sent over TLS shows its headers and a fixed
// status line instead of its body.
str sip_log_text(bool tls, const str& packet);

// The logging thread: waits for queued entries and writes them; never ends.
[[noreturn]] void run_logging_loop();
// One pass of the logging thread: writes every queued entry now.  Only the
// logging thread calls it, or a test in a process without one.
void log_write_queued();
// Has every line queued so far written (by the logging thread, which it
// wakes, or here before that thread runs), waiting `wait_ms` at most: true
// once they are.  For a stop, whose last lines would otherwise end with the
// process.  Not under log_lock.
bool log_drain(uint32_t wait_ms);
// Lines dropped from the queue since start (the queue was full).
uint64_t log_dropped_lines();

// The logging thread's file output, exposed for tests: the name of the file
// for an entry's time, and the writing of one entry (switching files and
// deleting the file `keep` days old when the name changes).
struct log_file_output {
    str name;  // the name used by the previous entry
    FILE* file = nullptr;
};
str log_file_name(const str& pattern, uint64_t time_ms);
void log_output_to_file(log_file_output& out, const log_entry& e, const str& pattern, int32_t keep);
