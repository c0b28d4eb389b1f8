/*
 * Hands an incoming call to a script and keeps it parked until an answer arrives or the deadline
 * passes. An entry is made before the script runs, and it leaves the map in one of three ways: the
 * script declines, the callback answers, or the timer fires. The callback and the timer remove the
 * entry first and then resume the call, so whichever comes second finds nothing and the call is
 * resumed once. The map has no lock of its own and relies on the control mutex.
 */
#include "script/natives/caller_lookup_natives.h"

#include <map>

#include "accounts/account_names.h"
#include "calls/incoming_call.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/timer.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/js_values.h"

namespace {

struct pending_lookup {
    str message;
    str call_id;    // for the log
    timeout timer;  // destroying it disarms it
};

// Pending lookups by id; the ids count up and are never reused in a run.
std::map<int32_t, pending_lookup>& pending() {
    // Allocated on first use and never freed, so no destructor runs over waiting entries and their
    // timers at program exit.
    static auto* lookups = new std::map<int32_t, pending_lookup>;
    return *lookups;
}

int32_t next_lookup_id = 1;

// The map is ordered by id while the callback knows just the message text, hence the linear
// search. If two entries had the same text, the one with the lower id, the older, would be found.
std::map<int32_t, pending_lookup>::iterator find_pending(const str& message) {
    for (auto it = pending().begin(); it != pending().end(); ++it)
        if (it->second.message == message) return it;
    return pending().end();
}

void put_text(duk_context* ctx, const char* name, str& out) {
    // A missing property leaves the field at its default; a property that is present replaces it.
    if (duk_has_prop_string(ctx, 1, name)) out = js_prop_str(ctx, 1, name);
}

}  // namespace

bool js_lookup(int32_t domain, const incoming_call_record& record, const spam_lookup_query& query) {
    if (!js_context) return false;
    // Checked before inserting: with 999 waiting the call is still accepted, with 1000 it is
    // refused and the caller carries on without a lookup.
    if (pending().size() >= static_cast<size_t>(js_lookup_pending_limit)) {
        log_message(log_category::script, 2, "Too many caller lookups waiting, lookup for %s skipped",
                    format_arg_str(record.call_id));
        return false;
    }
    // Pending before the script runs: it may answer at once.
    int32_t id = next_lookup_id++;
    // This reference must not be used after the script has run, because the callback may have
    // erased the entry. The code below searches again by id.
    pending_lookup& entry = pending()[id];
    entry.message = record.message;
    entry.call_id = record.call_id;
    bool took = false;
    str escape("JavaScript threw error for looking up caller-ID %s", format_arg_str(query.provider));
    js_call_system(
        js_context, {str("lookup.js"), str("JS Callback"), str("system.lookup"), escape},
        js_call_form::function, "lookup",
        [&](duk_context* ctx) {
            js_push_str(ctx, domain_name(domain));
            js_push_str(ctx, query.provider);
            duk_push_object(ctx);
            js_set_prop_str(ctx, -1, "uri", query.uri);
            js_set_prop_str(ctx, -1, "from-display", query.from_display);
            js_set_prop_str(ctx, -1, "from-number", query.from_number);
            js_set_prop_str(ctx, -1, "to-display", query.to_display);
            js_set_prop_str(ctx, -1, "to-number", query.to_number);
            js_push_str(ctx, record.message);
            duk_push_c_function(ctx, js_lookup_callback, 3);
            return 5;
        },
        [&](duk_context* ctx) { took = duk_is_boolean(ctx, -1) && duk_get_boolean(ctx, -1); });
    auto it = pending().find(id);
    // True is returned whatever the script's own result was, since the call has already been
    // resumed and the caller must not continue it a second time.
    if (it == pending().end()) return true;  // answered already
    if (!took) {
        pending().erase(it);
        return false;
    }
    // Armed only now, so a declined or already answered lookup never gets a timer, and the time
    // the script itself took does not count towards the deadline.
    it->second.timer.callback(http_thread_queue, ms_to_ns(js_lookup_deadline_ms),
                              callback_argument(js_lookup_timed_out, id));
    return true;
}

duk_ret_t js_lookup_callback(duk_context* ctx) {
    str message = js_value_str(ctx, 0);
    lookup_answer answer;
    if (duk_is_object(ctx, 1)) {
        answer.score = js_prop_int_or(ctx, 1, "score", 0);
        put_text(ctx, "from-display", answer.caller_display);
        put_text(ctx, "from-number", answer.caller_number);
        put_text(ctx, "to-display", answer.called_display);
        put_text(ctx, "to-number", answer.called_number);
        put_text(ctx, "melody", answer.melody);
    }
    auto it = find_pending(message);
    if (it == pending().end()) {
        log_message(log_category::script, 2, "Caller lookup answer for a call that is not waiting ignored");
        return 0;
    }
    // Erased before resuming, so anything that runs during the resume no longer sees this call as
    // waiting.
    pending().erase(it);
    resume_incoming_call(message, answer);
    return 0;
}

void js_lookup_timed_out(int32_t id) {
    auto it = pending().find(id);
    if (it == pending().end()) return;
    // Copied out because erasing the entry destroys the original text, which the resume still
    // needs.
    str message = it->second.message;
    log_message(log_category::script, 3, "Caller lookup timed out for %s", format_arg_str(it->second.call_id));
    pending().erase(it);
    resume_incoming_call(message, lookup_answer{});
}

int32_t js_lookup_pending_count() { return static_cast<int32_t>(pending().size()); }
