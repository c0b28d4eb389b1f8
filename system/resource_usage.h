// Resource usage counters: rolling 24-hour histories of the system's load,
// memory, calls, registrations and network traffic.
//
// Every history is one `resource_usage`: a ring of 240 slots of 6 minutes,
// fed with times of the scheduler clock (`clock_ns`).  Slot numbers count
// from the statistics epoch, the time of the first slot computation of the
// process (or the time a restored statistics file was written).  Four kinds
// of counter, by the operation that feeds them:
//  - level counters (`set_max` on a gauge): a slot keeps the highest level
//    reported while it was current; reading repeats the last level across
//    slots without a report;
//  - sum counters (`add_max`): a slot keeps the sum of what was added;
//  - traffic counters (`add` with a time, closed by `tick` every 5 s): a
//    slot keeps the highest 5-second count seen while it was current;
//  - appended counters (`add` without a time): each value fills the next
//    slot, whatever the clock says.
//
// The system-wide counters are a fixed list (`usage_counter_id`); per
// domain, extension and trunk there are maps whose entries are created on
// first use and live as long as the process.
//
// Cost: feeding is a slot computation and a few integer operations on a
// fixed ring; it allocates nothing (except a new map entry) and makes no
// system call besides the clock read.  A counter takes about 1.2 KB.
//
// Hazards:
//  - Everything runs in the control half under ctrl_run_mutex: the feeding
//    and clearing operations assert it.  Only the restore at start-up runs
//    before the threads exist.
//  - The tick timer starts at the first traffic event and then runs for the
//    life of the process; until then the memory counters are not recorded.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"
#include "core/timer.h"

class json_value;

constexpr int32_t usage_slot_count = 240;
constexpr int32_t usage_slot_seconds = 86400 / usage_slot_count;  // 360
constexpr int32_t usage_tick_seconds = 5;

class resource_usage {
public:
    resource_usage() { reset(); }

    // All slots invalid, newest 0, gauge off, dropped 0, pending 0.
    void clear();
    // Marks the counter as a gauge and returns it, so that a level feed reads
    // `set_max(counter.gauge(), ...)`.
    resource_usage& gauge() {
        gauge_ = true;
        return *this;
    }

    // The slot number of a scheduler-clock time; the first call of the
    // process fixes the epoch.  Times before the epoch give slot 0.
    static int32_t slot_of(uint64_t time);
    // Moves the counter forward to slot s, dropping what leaves the window.
    void advance(int32_t s);

    // A traffic event: counted into the current tick (and starts the tick
    // timer at the first one of the process).
    void add(int32_t amount, uint64_t time);
    // An appended value: fills the slot after the last one appended.
    void add(int32_t value);
    // Closes the 5-second count: the slot of `now` keeps the highest count.
    void tick(uint64_t now);

    // The 240 slots up to the slot of `time`, oldest first.
    void series(uint64_t time, int32_t (&out)[usage_slot_count]);
    // The same as a JSON array text without blanks.
    str series_json(uint64_t time);
    // Stores the array's numbers (truncated to integers) backwards from the
    // slot of `time`; more than 240 elements overwrite slots already
    // written, the older element last.  Anything but an array changes
    // nothing.
    void restore(uint64_t time, const json_value& array);

    bool is_gauge() const { return gauge_; }
    int32_t newest() const { return newest_; }

private:
    friend void set_max(resource_usage& counter, int32_t level, uint64_t time);
    friend void add_max(resource_usage& counter, int32_t amount, uint64_t time);

    void reset();
    bool valid(int32_t s) const;
    void store(int32_t s, int32_t value);

    uint32_t valid_[(usage_slot_count + 31) / 32] = {};
    int32_t values_[usage_slot_count] = {};
    int32_t newest_ = 0;
    bool gauge_ = false;
    int32_t dropped_ = 0;
    uint32_t pending_ = 0;
};

// Level feed: the slot keeps the highest level.  ["set_max"]
void set_max(resource_usage& counter, int32_t level, uint64_t time);
// Sum feed: the slot keeps the sum (saturating at the 32-bit range).
// ["add_max"]
void add_max(resource_usage& counter, int32_t amount, uint64_t time);

// The system-wide counters: identifier, name, member name in the statistics
// file.  The order is the statistics file's.
#define CALVORN_USAGE_COUNTERS(X)                   \
    X(cpu_max, "cpu_max", "cmax")                   \
    X(cpu_avg, "cpu_avg", "cavg")                   \
    X(memory_all, "memory_all", "mem")              \
    X(memory_javascript, "memory_javascript", "mjs") \
    X(calls_global, "calls_global", "calls")        \
    X(legs_global, "legs_global", "legs")           \
    X(registrations_global, "registrations_global", "regs") \
    X(subscriptions_global, "subscriptions_global", "subs") \
    X(reg_add_global, "reg_add_global", "radd")     \
    X(reg_sub_global, "reg_sub_global", "rsub")     \
    X(sip_all, "sip_all", "sipall")                 \
    X(sip_udp, "sip_udp", "sipudp")                 \
    X(sip_tcp, "sip_tcp", "siptcp")                 \
    X(sip_tls, "sip_tls", "siptls")                 \
    X(http_all, "http_all", "httpall")              \
    X(http_tcp, "http_tcp", "httptcp")              \
    X(http_tls, "http_tls", "httptls")              \
    X(tcp_syn, "tcp_syn", "tcpsyn")                 \
    X(tftp, "tftp", "tftp")                         \
    X(snmp, "snmp", "snmp")                         \
    X(ftp, "ftp", "ftp")                            \
    X(ntp, "ntp", "ntp")                            \
    X(csta, "csta", "csta")                         \
    X(ldap, "ldap", "ldap")                         \
    X(ldaps, "ldaps", "ldaps")

enum class usage_counter_id : int32_t {
#define CALVORN_USAGE_ID(id, name, member) id,
    CALVORN_USAGE_COUNTERS(CALVORN_USAGE_ID)
#undef CALVORN_USAGE_ID
};
constexpr int32_t usage_counter_count = 0
#define CALVORN_USAGE_COUNT(id, name, member) +1
    CALVORN_USAGE_COUNTERS(CALVORN_USAGE_COUNT)
#undef CALVORN_USAGE_COUNT
    ;
static_assert(usage_counter_count == 25);

resource_usage& usage_counter(usage_counter_id id);
const char* usage_counter_name(usage_counter_id id);
const char* usage_counter_member(usage_counter_id id);
// One traffic event now: `add` of 1 at clock_ns().
void count_traffic(usage_counter_id id);

// The system-wide counter of that name, else the spare counter, which
// nothing feeds.
resource_usage& resource_usage_by_name(const str& name);

// The per-domain counters, by name: "calls", "legs", "registrations",
// "subscriptions", "reg_add", "reg_sub".
#define CALVORN_DOMAIN_USAGE(X) X(calls) X(legs) X(registrations) X(subscriptions) X(reg_add) X(reg_sub)
enum class domain_usage : int32_t {
#define CALVORN_DOMAIN_USAGE_ID(name) name,
    CALVORN_DOMAIN_USAGE(CALVORN_DOMAIN_USAGE_ID)
#undef CALVORN_DOMAIN_USAGE_ID
};
// The per-extension counters.
#define CALVORN_EXTENSION_USAGE(X) X(calls) X(registrations) X(subscriptions) X(reg_add) X(reg_sub)
enum class extension_usage : int32_t {
#define CALVORN_EXTENSION_USAGE_ID(name) name,
    CALVORN_EXTENSION_USAGE(CALVORN_EXTENSION_USAGE_ID)
#undef CALVORN_EXTENSION_USAGE_ID
};

// The maps, for their readers (the REST statistics); entries are created by
// feeding and by these reads.
std::map<int32_t, resource_usage>& domain_usage_map(domain_usage which);
std::map<int32_t, resource_usage>& extension_usage_map(extension_usage which);
std::map<int32_t, resource_usage>& trunk_calls_usage_map();
// The domain's counter of that name when the domain has an entry; otherwise
// (and for names outside the list) the spare counter.  Creates nothing.
resource_usage& domain_resource_usage_by_name(int32_t domain, const str& name);

// Call and registration levels.
void usage_set_calls(uint64_t time, int32_t call_objects, int32_t legs);
void usage_set_domain_calls(uint64_t time, int32_t domain, int32_t call_objects, int32_t legs);
void usage_set_registrations(uint64_t time, int32_t all_rows, int32_t bindings);
void usage_set_domain_registrations(uint64_t time, int32_t domain, int32_t all_rows, int32_t bindings);
void usage_set_extension_registrations(uint64_t time, int32_t account, int32_t all_rows, int32_t bindings);
// The registrar's events: one added or removed registration of the account
// in the domain (global, domain and extension sums).
void usage_registration_added(uint64_t time, int32_t domain, int32_t account);
void usage_registration_removed(uint64_t time, int32_t domain, int32_t account);
// Counts the legs of an extension (accounts of type "extensions" only) or of
// an existing trunk now and records them.
void usage_count_extension_calls(int32_t account);
void usage_count_trunk_calls(int32_t trunk);
// The call statistics of a keep-alive tick: "cobjs" and "legs" rows system
// wide, then per "domains" row in id order.
void usage_call_statistics(uint64_t now);

// The tick timer callback (every 5 s on a fixed grid): closes the traffic
// counters and records the memory levels.
void resource_usage_do_tick();
extern timeout& resource_usage_tick_timeout;

// The JavaScript engine's allocated bytes, installed by the script engine;
// without it "memory_javascript" records 0.
void set_javascript_heap_reader(uint64_t (*reader)());
bool javascript_heap_reader_installed();

// For tests: forgets the epoch, the tick times and every counter.
void reset_resource_usage_for_test();
