// The process-wide list of call-object callbacks.
//
// Entries live in a std::list so that each entry's embedded timer keeps its
// address while others come and go; removal disarms the timer (its
// destructor), so a removed entry never fires.
#include "calls/call_callbacks.h"

#include <algorithm>
#include <list>

#include "calls/call_event_dispatch.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/timer.h"
#include "db/schema.h"
#include "system/location_scope.h"

namespace {

struct call_object_callback {
    int32_t id = 0;
    int32_t call = 0;
    int32_t leg = 0;
    str name;
    str argument;
    bool survive = false;
    timeout timer;
};

std::list<call_object_callback> callback_list;
int32_t next_callback_id = 1;

// Removes every entry that `match` accepts.  The matched entries are taken
// out in one pass; nothing runs while the list is scanned.
template <class Match>
void remove_matching(Match match) {
    callback_list.remove_if([&](const call_object_callback& e) { return match(e); });
}

void append(int32_t call, int32_t leg, int64_t delay_ms, const str& name, const str& argument, bool survive) {
    call_object_callback& e = callback_list.emplace_back();
    e.id = next_callback_id;
    // Never reset; wraps before it could turn negative.
    next_callback_id = next_callback_id == INT32_MAX ? 1 : next_callback_id + 1;
    e.call = call;
    e.leg = leg;
    e.name = name;
    e.argument = argument;
    e.survive = survive;
    // The timer clamps what it cannot hold; clamp first so the product
    // cannot overflow.
    int64_t delay_ns = delay_ms <= 0 ? 0 : std::min(delay_ms, max_timer_delay_ns / 1000000) * 1000000;
    e.timer.callback(http_thread_queue, delay_ns, callback_argument(obj_callback_function, e.id));
}

}  // namespace

void schedule_leg_callback(int32_t call, int32_t leg, int64_t delay_ms, const str& name, const str& argument,
                           bool survive) {
    // Replaces a surviving entry too: surviving spares an entry from the
    // cancellations, not from its own next schedule (the charging tick
    // re-arms itself here, and a call charged from its arrival and again at
    // its answer keeps one tick).
    remove_matching([&](const call_object_callback& e) { return e.call == call && e.leg == leg && e.name == name; });
    append(call, leg, delay_ms, name, argument, survive);
}

void schedule_call_object_callback(int32_t call, int64_t delay_ms, const str& name, const str& argument, bool survive) {
    cancel_call_object_callback(call, name);
    append(call, 0, delay_ms, name, argument, survive);
}

void move_leg_callbacks(int32_t call, int32_t leg, int32_t to_call) {
    for (call_object_callback& e : callback_list)
        if (e.call == call && e.leg == leg) e.call = to_call;
}

void cancel_leg_callback(int32_t call, int32_t leg, const str& name) {
    remove_matching(
        [&](const call_object_callback& e) { return e.call == call && e.leg == leg && e.name == name && !e.survive; });
}

void cancel_call_object_callback(int32_t call, const str& name) {
    remove_matching([&](const call_object_callback& e) { return e.call == call && e.name == name && !e.survive; });
}

void cancel_call_object_callbacks_named(int32_t call, const str& prefix) {
    remove_matching([&](const call_object_callback& e) {
        return e.call == call && e.name.left(prefix.length()) == prefix && !e.survive;
    });
}

void cancel_call_object_callbacks(int32_t call, bool force) {
    remove_matching([&](const call_object_callback& e) { return e.call == call && (force || !e.survive); });
}

bool has_call_object_callback(int32_t call, const str& name) {
    for (const call_object_callback& e : callback_list)
        if (e.call == call && e.name == name) return true;
    return false;
}

void drop_all_call_object_callbacks() { callback_list.clear(); }

int32_t call_object_callback_count() { return static_cast<int32_t>(callback_list.size()); }

void obj_callback_function(int32_t id) {
    auto it = callback_list.begin();
    while (it != callback_list.end() && it->id != id) ++it;
    if (it == callback_list.end() || !memory_table(table_id::cobjs).exists(it->call)) {
        // An entry of a call object that has gone can never run: drop it
        // rather than keep it until a cancel that may never come.
        if (it != callback_list.end()) callback_list.erase(it);
        log_message(log_category::general, 2, "Call object callback %d could not be executed", format_arg_int(id));
        return;
    }
    int32_t call = it->call;
    int32_t leg = it->leg;
    str name = it->name;
    str argument = it->argument;
    if (!it->survive) callback_list.erase(it);
    location_scope scope(str("Call %d: Call object timeout on leg %d: %s %s", format_arg_int(call), format_arg_int(leg),
                             format_arg_str(name), format_arg_str(argument)));
    dispatch_timeout(call, leg, name, argument);
}
