#include "script/natives/timer_natives.h"

#include <cstring>
#include <map>

#include "core/clock.h"
#include "core/log.h"
#include "core/timer.h"
#include "script/guarded_work.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "system/location_scope.h"

namespace {

struct script_timer {
    timeout timer;  // destroying it disarms it
    str name;       // the location it was set under
    bool guarded = false;  // set by guarded work, so its function runs guarded
};

std::map<int32_t, script_timer>& js_timers() {
    static auto* timers = new std::map<int32_t, script_timer>;
    return *timers;
}

int32_t js_next_timer_id = 1;

// The location name without one of the prefixes that timers add, so that
// the name of a timer set by a timer's function does not grow.
str timer_name(const char* location) {
    str name(location);
    for (const char* prefix : {"setTimeout ", "clearTimeout ", "timeout "})
        if (name.view().starts_with(prefix)) return name.mid(static_cast<int>(strlen(prefix)));
    return name;
}

str name_of(int32_t id) {
    auto it = js_timers().find(id);
    return it == js_timers().end() ? str() : timer_name(it->second.name.c_str());
}

}  // namespace

duk_ret_t js_set_timeout(duk_context* ctx) {
    if (!duk_is_function(ctx, 0) || !duk_is_number(ctx, 1)) return 0;
    if (js_timers().size() >= static_cast<size_t>(js_timer_limit)) {
        log_message(log_category::script, 1, "Too many script timers");
        return 0;
    }
    str name = timer_name(current_location());
    location_scope scope(str("setTimeout %s", format_arg_str(name)));
    int32_t id = js_next_timer_id;
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, "timeout");
    duk_dup(ctx, 0);
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(id));
    script_timer& entry = js_timers()[id];
    entry.name = name;
    entry.guarded = js_work_is_guarded();
    entry.timer.callback(http_thread_queue, ms_to_ns(duk_get_int(ctx, 1)), callback_argument(js_timeout_callback, id));
    ++js_next_timer_id;
    duk_push_int(ctx, id);
    return 1;
}

duk_ret_t js_clear_timeout(duk_context* ctx) {
    js_timer_remove(duk_get_int(ctx, 0), ctx);
    return 0;
}

void js_timer_remove(int32_t id, duk_context* ctx) {
    location_scope scope(name_of(id));
    js_timers().erase(id);
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, "timeout");
    duk_del_prop_index(ctx, -1, static_cast<duk_uarridx_t>(id));
    duk_pop_2(ctx);
}

void js_timeout_callback(int32_t id) {
    str label("timeout %s", format_arg_str(name_of(id)));
    auto it = js_timers().find(id);
    js_guarded_work work(it != js_timers().end() && it->second.guarded);
    js_call_stored(js_context, {str(), label, str("Timeout"), "JavaScript threw error for HTTP callback"}, "timeout",
                   id, false, [](duk_context*) { return 0; });
    js_timers().erase(id);
}

int32_t js_timer_count() { return static_cast<int32_t>(js_timers().size()); }
