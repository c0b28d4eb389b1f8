/*
 * Keeps the load histories in rings addressed by slot number modulo the ring length, with a valid
 * bit per position. A feed turns its time into a slot, advances the ring to it and then stores a
 * maximum or a sum; traffic events only gather in a pending count, which the periodic tick folds
 * into the current slot. Advancing before touching a slot keeps a value from a whole window ago
 * from passing as a current one. Readers of a series advance too, so reading also changes a
 * counter. Counters, epoch and tick times share one state object, and the functions at the end
 * feed it from the memory tables.
 */
#include "system/resource_usage.h"

#include <limits>

#include "core/callback.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/str_pool.h"
#include "db/schema.h"
#include "system/location_scope.h"

namespace {
// Sizes the array that `extension_usage` values index, so a name added to CALVORN_EXTENSION_USAGE
// means raising this number by hand.
constexpr int32_t extension_usage_kinds = 5;
constexpr int32_t domain_usage_kinds = 6;

// The traffic counters in the order in which a tick closes them.
constexpr usage_counter_id usage_tick_order[] = {
    usage_counter_id::sip_all,  usage_counter_id::sip_udp,  usage_counter_id::sip_tcp, usage_counter_id::sip_tls,
    usage_counter_id::http_all, usage_counter_id::http_tcp, usage_counter_id::http_tls, usage_counter_id::tftp,
    usage_counter_id::snmp,     usage_counter_id::ntp,      usage_counter_id::ftp,     usage_counter_id::csta,
    usage_counter_id::ldap,     usage_counter_id::ldaps,    usage_counter_id::tcp_syn,
};

struct usage_row {
    const char* name;
    const char* member;
};
// Built from the same list as `usage_counter_id`, so an identifier's numeric value is its row here
// and its position in `counters`.
constexpr usage_row usage_rows[] = {
#define CALVORN_USAGE_ROW(id, name, member) {name, member},
    CALVORN_USAGE_COUNTERS(CALVORN_USAGE_ROW)
#undef CALVORN_USAGE_ROW
};
static_assert(sizeof usage_rows / sizeof usage_rows[0] == usage_counter_count);

constexpr const char* domain_usage_names[] = {
#define CALVORN_DOMAIN_USAGE_NAME(name) #name,
    CALVORN_DOMAIN_USAGE(CALVORN_DOMAIN_USAGE_NAME)
#undef CALVORN_DOMAIN_USAGE_NAME
};
static_assert(sizeof domain_usage_names / sizeof domain_usage_names[0] == domain_usage_kinds);

struct usage_state {
    uint64_t epoch = 0;
    // Unset until the first traffic event; that state is also how `add` knows the tick timer still
    // has to be started.
    uint64_t last_tick = 0;
    // The grid time of the next tick, kept apart from `last_tick` so that a late tick does not
    // shift the ones after it.
    uint64_t next_tick_due = 0;
    resource_usage counters[usage_counter_count];
    // Handed out by the name lookups when nothing matches, so their callers get a usable reference
    // in every case.
    resource_usage spare;
    std::map<int32_t, resource_usage> domains[domain_usage_kinds];
    std::map<int32_t, resource_usage> extensions[extension_usage_kinds];
    std::map<int32_t, resource_usage> trunk_calls;
    uint64_t (*javascript_heap)() = nullptr;
};

// A function-local static is built on the first call, so initialisers in other files can reach the
// counters whatever the order in which files are initialised.
usage_state& counters_state() {
    static no_destroy<usage_state> s;
    return s.value;
}

timeout& usage_tick_timer() {
    static no_destroy<timeout> t;
    return t.value;
}

int32_t clamp_to_int32(uint64_t v) {
    return v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                            : static_cast<int32_t>(v);
}

// Adds in 64 bits because signed 32-bit overflow is undefined; 2147483647 + 1 stays 2147483647.
int32_t saturating_add32(int32_t a, int32_t b) {
    int64_t sum = int64_t{a} + b;
    if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(sum);
}

// The remainder of a negative number is negative in C++, hence the second addition: slot 241 gives
// 1, slot -1 gives 239. Negative slots do occur, in `series` and `restore` near the epoch.
int32_t usage_ring_index(int32_t s) { return ((s % usage_slot_count) + usage_slot_count) % usage_slot_count; }

void arm_usage_tick(uint64_t due, uint64_t now) {
    int64_t delay_ms = ns_to_ms_rounded(ns_diff(due, now));
    usage_tick_timer().callback(http_thread_queue, ms_to_ns(static_cast<int32_t>(delay_ms)),
                          callback_argument(resource_usage_do_tick));
}

// Indexing the map creates an empty counter for an account not seen before, so callers check first
// that the account deserves an entry.
resource_usage& extension_counter(extension_usage which, int32_t account) {
    return counters_state().extensions[static_cast<int32_t>(which)][account];
}

resource_usage& domain_counter(domain_usage which, int32_t domain) {
    return counters_state().domains[static_cast<int32_t>(which)][domain];
}

}  // namespace

// Bound during static initialisation; the code here calls `usage_tick_timer()` itself and so does
// not depend on that having happened.
timeout& resource_usage_tick_timeout = usage_tick_timer();

// The old numbers stay in `values_`; with their valid bits cleared no reader looks at them. The
// constructor uses this function rather than `clear`, which requires the lock.
void resource_usage::reset() {
    for (uint32_t& w : valid_) w = 0;
    newest_ = 0;
    gauge_ = false;
    dropped_ = 0;
    pending_ = 0;
}

void resource_usage::clear() {
    ctrl_run_mutex.must_own("clear", 1);
    reset();
}

// The bit is number i % 32 of word i / 32: slot 340 lies at ring position 100, which is bit 4 of
// word 3.
bool resource_usage::valid(int32_t s) const {
    int32_t i = usage_ring_index(s);
    return (valid_[i / 32] >> (i % 32) & 1) != 0;
}

// Does not check that s lies inside the window: a slot 240 older than another shares its position
// and would overwrite it.
void resource_usage::store(int32_t s, int32_t value) {
    int32_t i = usage_ring_index(s);
    values_[i] = value;
    valid_[i / 32] |= uint32_t{1} << (i % 32);
}

// With the epoch fixed, a time 725 s later falls into slot 725 / 360 = 2. The very first call
// returns 0, as its time becomes the epoch.
int32_t resource_usage::slot_of(uint64_t time) {
    usage_state& st = counters_state();
    if (time_is_unset(st.epoch)) st.epoch = time;
    int64_t seconds = ns_to_s_rounded(ns_diff(time, st.epoch));
    if (seconds < 0) return 0;
    int64_t slot = seconds / usage_slot_seconds;
    return slot > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                      : static_cast<int32_t>(slot);
}

// Never moves backwards: for an s at or before `newest_` nothing changes, and a feed with a
// slightly old time then updates its older slot in place.
void resource_usage::advance(int32_t s) {
    // Bounds the loop to one pass over the ring after a long pause: from newest 10 to s = 1000 it
    // starts at 760 and clears each of the 240 positions once. The sum is 64-bit so that it cannot
    // overflow near the top of the range.
    if (int64_t{newest_} + usage_slot_count < s) newest_ = s - usage_slot_count;
    while (newest_ < s) {
        ++newest_;
        int32_t i = usage_ring_index(newest_);
        // The position of the slot being entered still holds the value of the slot 240 earlier. It
        // is saved before its bit is cleared, because a gauge needs it as the level at the start
        // of the window.
        if (valid(newest_)) dropped_ = values_[i];
        valid_[i / 32] &= ~(uint32_t{1} << (i % 32));
    }
}

void set_max(resource_usage& c, int32_t level, uint64_t time) {
    ctrl_run_mutex.must_own("set_max", 1);
    int32_t s = resource_usage::slot_of(time);
    c.advance(s);
    // Testing validity first lets a level of 0 be recorded as a report, which differs from no
    // report when a gauge is read.
    if (!c.valid(s) || c.values_[usage_ring_index(s)] < level) c.store(s, level);
}

void add_max(resource_usage& c, int32_t amount, uint64_t time) {
    ctrl_run_mutex.must_own("add_max", 1);
    int32_t s = resource_usage::slot_of(time);
    c.advance(s);
    if (c.valid(s)) amount = saturating_add32(amount, c.values_[usage_ring_index(s)]);
    c.store(s, amount);
}

// The count belongs to no slot yet; it goes to the slot in which the next tick runs, even if the
// event came just before a slot boundary.
void resource_usage::add(int32_t amount, uint64_t time) {
    ctrl_run_mutex.must_own("add", 1);
    advance(slot_of(time));
    pending_ += static_cast<uint32_t>(amount);
    usage_state& st = counters_state();
    if (time_is_unset(st.last_tick)) {
        register_callback_name(resource_usage_do_tick, "resource_usage::do_tick");
        // Set before the first tick, which measures its elapsed time from here; it also keeps
        // later events from arming the timer again.
        st.last_tick = clock_ns();
        usage_tick_timer().callback(http_thread_queue, s_to_ns(usage_tick_seconds),
                              callback_argument(resource_usage_do_tick));
    }
}

void resource_usage::add(int32_t value) {
    ctrl_run_mutex.must_own("add", 2);
    store(newest_, value);
    // Entering the next slot drops the value it held a whole window ago,
    // which would otherwise read as the newest.
    advance(newest_ + 1);
}

void resource_usage::tick(uint64_t now) {
    usage_state& st = counters_state();
    uint64_t elapsed = static_cast<uint64_t>(ns_to_ms_rounded(ns_diff(now, st.last_tick)));
    // A clock reading before `last_tick` gives a negative difference, which as an unsigned factor
    // would be enormous; zero makes the result 0.
    if (static_cast<int64_t>(elapsed) < 0) elapsed = 0;
    int32_t s = slot_of(now);
    advance(s);
    // 64-bit: a 32-bit product overflows from about 859 000 events a tick.
    int32_t x = clamp_to_int32((elapsed * pending_ + 2500) / 5000);
    // The first tick in a slot stores its result even when it is 0; later ones only raise it.
    if (!valid(s) || values_[usage_ring_index(s)] < x) store(s, x);
    pending_ = 0;
}

void resource_usage::series(uint64_t time, int32_t (&out)[usage_slot_count]) {
    int32_t s = slot_of(time);
    advance(s);
    // For a gauge whose slots read (none, none, 9, none) after a dropped 7, the output is 7, 7, 9,
    // 9; any other counter gives 0, 0, 9, 0.
    int32_t last = dropped_;
    for (int32_t k = 0; k < usage_slot_count; ++k) {
        int32_t slot = s - (usage_slot_count - 1) + k;
        if (valid(slot)) {
            out[k] = values_[usage_ring_index(slot)];
        } else {
            out[k] = gauge_ ? last : 0;
        }
        last = out[k];
    }
}

str resource_usage::series_json(uint64_t time) {
    int32_t values[usage_slot_count];
    series(time, values);
    str out("[");
    for (int32_t k = 0; k < usage_slot_count; ++k) {
        if (k > 0) out += ',';
        out += str(values[k], 0);
    }
    out += ']';
    return out;
}

// Leaves `newest_` and the gauge mark alone. On a fresh counter this fits when `time` fixes the
// epoch: [4,5,6] then puts 6 in slot 0, 5 in slot -1 (position 239) and 4 in slot -2. With a later
// slot, the next advance would clear the restored positions from 1 up to it.
void resource_usage::restore(uint64_t time, const json_value& array) {
    if (array.type() != json_type::array) return;
    int32_t s = slot_of(time);
    const std::vector<json_value>& items = array.items();
    for (auto it = items.rbegin(); it != items.rend(); ++it, --s) {
        double v = it->number();
        // Limits are tested before the cast because converting a double outside the integer range
        // is undefined.
        int32_t n = v >= 2147483647.0 ? std::numeric_limits<int32_t>::max()
                    : v <= -2147483648.0 ? std::numeric_limits<int32_t>::min()
                                         : static_cast<int32_t>(v);
        store(s, n);
    }
}

resource_usage& usage_counter(usage_counter_id id) { return counters_state().counters[static_cast<int32_t>(id)]; }
const char* usage_counter_name(usage_counter_id id) { return usage_rows[static_cast<int32_t>(id)].name; }
const char* usage_counter_member(usage_counter_id id) { return usage_rows[static_cast<int32_t>(id)].member; }

void count_traffic(usage_counter_id id) { usage_counter(id).add(1, clock_ns()); }

resource_usage& resource_usage_by_name(const str& name) {
    for (int32_t i = 0; i < usage_counter_count; ++i)
        if (name == usage_rows[i].name) return counters_state().counters[i];
    return counters_state().spare;
}

std::map<int32_t, resource_usage>& domain_usage_map(domain_usage which) {
    return counters_state().domains[static_cast<int32_t>(which)];
}
std::map<int32_t, resource_usage>& extension_usage_map(extension_usage which) {
    return counters_state().extensions[static_cast<int32_t>(which)];
}
std::map<int32_t, resource_usage>& trunk_calls_usage_map() { return counters_state().trunk_calls; }

resource_usage& domain_resource_usage_by_name(int32_t domain, const str& name) {
    for (int32_t i = 0; i < domain_usage_kinds; ++i) {
        if (name != domain_usage_names[i]) continue;
        auto& map = counters_state().domains[i];
        auto it = map.find(domain);
        return it == map.end() ? counters_state().spare : it->second;
    }
    return counters_state().spare;
}

// Marking the gauge with every feed covers new and restored counters alike; until the first report
// their gaps read as 0.
void usage_set_calls(uint64_t time, int32_t call_objects, int32_t legs) {
    set_max(usage_counter(usage_counter_id::calls_global).gauge(), call_objects, time);
    set_max(usage_counter(usage_counter_id::legs_global).gauge(), legs, time);
}

void usage_set_domain_calls(uint64_t time, int32_t domain, int32_t call_objects, int32_t legs) {
    set_max(domain_counter(domain_usage::calls, domain).gauge(), call_objects, time);
    set_max(domain_counter(domain_usage::legs, domain).gauge(), legs, time);
}

// The rows go to the subscriptions counter and the bindings to registrations, against the order of
// the names: 12 rows with 9 bindings record 9 registrations and 12 subscriptions. The domain and
// extension variants do the same.
void usage_set_registrations(uint64_t time, int32_t all_rows, int32_t bindings) {
    set_max(usage_counter(usage_counter_id::registrations_global).gauge(), bindings, time);
    set_max(usage_counter(usage_counter_id::subscriptions_global).gauge(), all_rows, time);
}

void usage_set_domain_registrations(uint64_t time, int32_t domain, int32_t all_rows, int32_t bindings) {
    set_max(domain_counter(domain_usage::registrations, domain).gauge(), bindings, time);
    set_max(domain_counter(domain_usage::subscriptions, domain).gauge(), all_rows, time);
}

void usage_set_extension_registrations(uint64_t time, int32_t account, int32_t all_rows, int32_t bindings) {
    set_max(extension_counter(extension_usage::registrations, account).gauge(), bindings, time);
    set_max(extension_counter(extension_usage::subscriptions, account).gauge(), all_rows, time);
}

// These sums are not marked as gauges, so a slot without an event reads 0 instead of repeating the
// last sum.
void usage_registration_added(uint64_t time, int32_t domain, int32_t account) {
    add_max(usage_counter(usage_counter_id::reg_add_global), 1, time);
    add_max(domain_counter(domain_usage::reg_add, domain), 1, time);
    add_max(extension_counter(extension_usage::reg_add, account), 1, time);
}

void usage_registration_removed(uint64_t time, int32_t domain, int32_t account) {
    add_max(usage_counter(usage_counter_id::reg_sub_global), 1, time);
    add_max(domain_counter(domain_usage::reg_sub, domain), 1, time);
    add_max(extension_counter(extension_usage::reg_sub, account), 1, time);
}

void usage_count_extension_calls(int32_t account) {
    db_table& users = memory_table(table_id::users);
    // Returning before the counter is touched keeps deleted accounts and other account types from
    // getting a map entry.
    if (!users.exists(account) || users.get(account, str("type")) != "extensions") return;
    int32_t legs = memory_table(table_id::legs).count(str("ext"), str(account, 0));
    set_max(extension_counter(extension_usage::calls, account).gauge(), legs, clock_ns());
}

void usage_count_trunk_calls(int32_t trunk) {
    if (!memory_table(table_id::trunks).exists(trunk)) return;
    int32_t legs = memory_table(table_id::legs).count(str("trunk"), str(trunk, 0));
    set_max(counters_state().trunk_calls[trunk].gauge(), legs, clock_ns());
}

void usage_call_statistics(uint64_t now) {
    db_table& cobjs = memory_table(table_id::cobjs);
    db_table& legs = memory_table(table_id::legs);
    usage_set_calls(now, static_cast<int32_t>(cobjs.row_count()), static_cast<int32_t>(legs.row_count()));
    db_table& domains = memory_table(table_id::domains);
    // Every domain is reported, also with 0 calls: a gauge repeats its last level across silent
    // slots, so without the zero a domain would go on showing calls that have ended. An id of 0
    // ends the walk.
    for (int id = domains.first(); id != 0; id = domains.next(id)) {
        str key(id, 0);
        usage_set_domain_calls(now, id, cobjs.count(str("domain"), key), legs.count(str("domain"), key));
    }
}

// Must run under `ctrl_run_mutex`, which `set_max` asserts, and re-arms its own timer at the end.
void resource_usage_do_tick() {
    location_scope scope("Resource usage tick");
    usage_state& st = counters_state();
    uint64_t now = clock_ns();
    for (usage_counter_id id : usage_tick_order) usage_counter(id).tick(now);
    uint64_t held = pool_bytes_in_use() - freed_bytes_total();
    // Memory is recorded in units of 1024 bytes, so the 32-bit limit is reached only at 2 TiB.
    set_max(usage_counter(usage_counter_id::memory_all).gauge(), clamp_to_int32(held >> 10), now);
    uint64_t javascript = st.javascript_heap ? st.javascript_heap() : 0;
    set_max(usage_counter(usage_counter_id::memory_javascript).gauge(), clamp_to_int32(javascript >> 10), now);
    // Moved only after all traffic counters are closed, since each of them measures its elapsed
    // time from the old value.
    st.last_tick = now;
    if (time_is_unset(st.next_tick_due)) st.next_tick_due = now;
    // Steps from the planned time, not from `now`: a tick due at 105 s that runs at 105.3 s plans
    // 110 s and waits 4.7 s.
    st.next_tick_due += s_to_ns(usage_tick_seconds);
    arm_usage_tick(st.next_tick_due, now);
}

void set_javascript_heap_reader(uint64_t (*reader)()) { counters_state().javascript_heap = reader; }
bool javascript_heap_reader_installed() { return counters_state().javascript_heap != nullptr; }

// Stops the timer first; with `last_tick` back at 0 the next traffic event starts it again. The
// installed heap reader stays, and references into the maps become invalid.
void reset_resource_usage_for_test() {
    usage_tick_timer().clear();
    usage_state& st = counters_state();
    st.epoch = st.last_tick = st.next_tick_due = 0;
    for (resource_usage& c : st.counters) c = resource_usage();
    st.spare = resource_usage();
    for (auto& m : st.domains) m.clear();
    for (auto& m : st.extensions) m.clear();
    st.trunk_calls.clear();
}
