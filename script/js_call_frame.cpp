/*
 * Runs script functions on behalf of the system and turns every outcome into a bool.
 * js_call_system and js_call_stored each hand run_frame a lambda that finds the function and calls
 * it; js_emit is a thin layer over the former, while js_run_rest_script has a similar frame of its
 * own because it compiles a text first. A lambda may report success without having called
 * anything, so a separate flag records whether the call took place. Stack values are mostly left
 * where they are, since the js_entry trims the stack when it ends.
 */
#include "script/js_call_frame.h"

#include <exception>
#include <string_view>

#include "core/log.h"
#include "script/js_bounds.h"
#include "script/js_host.h"
#include "script/js_values.h"
#include "system/location_scope.h"

namespace {

// The frame around `call`, which returns the status of its protected call
// (or success without calling): load, scope, bounds, report, catch-all.
bool run_frame(duk_context* ctx, const js_callout& callout, const std::function<duk_int_t()>& call,
               const js_read_result& read) {
    if (!ctx) return false;
    try {
        // Loading comes before the entry, so a changed file is evaluated under its own location
        // and deadline and does not use up the time of the call. A load that fails logs by itself,
        // and the call still goes ahead with whatever is defined.
        if (!callout.script.empty()) js_load_script(ctx, callout.script);
        location_scope scope(callout.location);
        // Declared after the scope so that it is destroyed first: its destructor logs a passed
        // time limit with the current location, which must still be this callout's.
        js_entry entry(ctx, js_entry_limit::call);
        if (call() != DUK_EXEC_SUCCESS) {
            js_report_error(ctx, callout.error_label);
            return false;
        }
        // Still inside the entry, because the result on top of the stack is dropped when the entry
        // ends.
        if (read) read(ctx);
        return true;
    } catch (const std::exception&) {
        log_domain_message_lazy(log_category::script, 1, callout.domain, [&] { return callout.escape; });
        return false;
    }
}

}  // namespace

bool js_call_system(duk_context* ctx, const js_callout& callout, js_call_form form, const char* name,
                    const js_push_arguments& push, const js_read_result& read) {
    bool called = false;
    bool done = run_frame(
        ctx, callout,
        [&]() -> duk_int_t {
            duk_push_global_object(ctx);
            if (form != js_call_form::global) duk_get_prop_string(ctx, -1, "system");
            const bool as_method = form == js_call_form::method || form == js_call_form::handler;
            if (!as_method) {
                // "sms.send": reading from a middle object that is missing
                // raises the engine's error (the catch-all).
                std::string_view path(name);
                // For "sms.send" the first dot is at 3: "sms" is read, the path shrinks to "send",
                // no dot is left, and the read after the loop fetches the function from the sms
                // object.
                for (size_t dot = path.find('.'); dot != std::string_view::npos; dot = path.find('.')) {
                    duk_get_prop_lstring(ctx, -1, path.data(), dot);
                    path.remove_prefix(dot + 1);
                }
                duk_get_prop_lstring(ctx, -1, path.data(), path.size());
                if (!duk_is_callable(ctx, -1)) return DUK_EXEC_SUCCESS;
                called = true;
                return duk_pcall(ctx, push(ctx));
            }
            duk_idx_t system = duk_get_top_index(ctx);
            // A method that is not there fails with the same error whatever
            // the arguments: they are not built for it (an event's data can
            // be a whole call record).
            bool callable = form == js_call_form::method;
            // Reading a property of undefined would raise an error outside any protected call. If
            // a script replaced system by such a value, the handler form stays silent, and the
            // method form goes on to the protected call, which fails and is reported.
            if (duk_is_object(ctx, system)) {
                duk_get_prop_string(ctx, system, name);
                callable = duk_is_callable(ctx, -1);
                duk_pop(ctx);
            }
            if (!callable && form == js_call_form::handler) return DUK_EXEC_SUCCESS;
            duk_push_string(ctx, name);
            called = true;
            return duk_pcall_prop(ctx, system, callable ? push(ctx) : 0);
        },
        [&](duk_context* c) {
            if (called && read) read(c);
        });
    return done && called;
}

bool js_emit(duk_context* ctx, const js_callout& callout, const str& event, const js_push_arguments& push_data) {
    // The event name goes below the data, hence the 1 added: a pusher that returns 1 makes a call
    // with two arguments.
    return js_call_system(ctx, callout, js_call_form::handler, "emit", [&](duk_context* c) {
        js_push_str(c, event);
        return push_data(c) + 1;
    });
}

bool js_call_stored(duk_context* ctx, const js_callout& callout, const char* stash_object, int32_t id,
                    bool must_be_function, const js_push_arguments& push) {
    bool called = false;
    bool done = run_frame(
        ctx, callout,
        [&]() -> duk_int_t {
            duk_push_global_stash(ctx);
            duk_get_prop_string(ctx, -1, stash_object);
            duk_idx_t stored = duk_get_top_index(ctx);
            duk_get_prop_index(ctx, stored, static_cast<duk_uarridx_t>(id));
            duk_int_t status = DUK_EXEC_SUCCESS;
            if (!must_be_function || duk_is_function(ctx, -1)) {
                called = true;
                status = duk_pcall(ctx, push(ctx));
            }
            // The index taken above is absolute and still fits after the call. The entry goes
            // whether the call succeeded, failed or was skipped for a value that is no function,
            // so an id serves once.
            duk_del_prop_index(ctx, stored, static_cast<duk_uarridx_t>(id));
            return status;
        },
        nullptr);
    return done && called;
}

bool js_run_rest_script(const str& script) {
    if (!js_context) return false;
    duk_context* ctx = js_context;
    try {
        location_scope scope("REST API command");
        js_entry entry(ctx, js_entry_limit::call);
        js_push_str(ctx, script);
        duk_push_string(ctx, "script");
        // Compiling apart from running lets a syntax error be logged as such at level 1, while an
        // error at run time goes through js_report_error at level 2.
        if (duk_pcompile(ctx, 0) != DUK_EXEC_SUCCESS) {
            if (log_enabled(log_category::script, 1))
                log_message(log_category::script, 1, "Compilation failed: %s",
                            format_arg_cstr(duk_safe_to_string(ctx, -1)));
            return false;
        }
        if (duk_pcall(ctx, 0) != DUK_EXEC_SUCCESS) {
            js_report_error(ctx, str("Load script"));
            return false;
        }
        return true;
    } catch (const std::exception&) {
        log_message(log_category::script, 1, "JavaScript threw error for run script");
        return false;
    }
}
