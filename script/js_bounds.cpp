#include "script/js_bounds.h"

#include <ctime>

#include "core/log.h"
#include "script/js_host.h"
#include "system/location_scope.h"

namespace {

// The deadline of the running outermost entry on the monotonic clock (ns);
// 0 outside every entry.
int64_t deadline_ns = 0;
// Set by the check once the deadline has passed, until the outermost entry
// ends.
bool deadline_hit = false;

int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

// Called by the engine between instructions (every few hundred thousand).
bool js_exec_timeout_check(void*) {
    if (deadline_ns == 0) return false;
    if (!deadline_hit && monotonic_ns() > deadline_ns) deadline_hit = true;
    return deadline_hit;
}

bool js_deadline_passed() { return deadline_hit; }

js_entry::js_entry(duk_context* ctx, js_entry_limit limit)
    : ctx_(ctx), top_(duk_get_top(ctx)), budget_(js_budget_of(ctx)), outermost_(deadline_ns == 0) {
    if (outermost_) deadline_ns = monotonic_ns() + int64_t{static_cast<int32_t>(limit)} * 1000000;
}

js_entry::~js_entry() {
    if (duk_get_top(ctx_) > top_) duk_set_top(ctx_, top_);
    if (!outermost_) return;
    if (deadline_hit)
        log_message(log_category::script, 1, "Script time limit reached in %s", format_arg_cstr(current_location()));
    deadline_ns = 0;
    deadline_hit = false;
}
