/*
 * Creates engine contexts, each with its own memory budget, fills them with natives and words the
 * log line for script errors. js_init builds the main context in a fixed order: heap, natives,
 * stash objects, then the start-up scripts, which may already need all of these. The budgets are
 * shared state: js_entry looks up a context's budget through js_budget_of each time it begins.
 */
#include "script/js_host.h"

#include <exception>
#include <map>
#include <memory>

#include "core/log.h"
#include "script/js_bindings.h"
#include "script/js_bounds.h"
#include "script/js_loading.h"

duk_context* js_context = nullptr;

namespace {

// The heap budget of every context made (contexts are never destroyed).
std::map<duk_context*, std::unique_ptr<js_heap_budget>>& budgets() {
    // Never freed, because the head of each engine block keeps a pointer to its budget, which must
    // stay at its address as long as the block exists.
    static auto* map = new std::map<duk_context*, std::unique_ptr<js_heap_budget>>;
    return *map;
}

// The stash objects of the main context that hold script callbacks by id.
constexpr const char* stash_objects[] = {"webclient", "timeout", "mysql", "cgiclient"};

// Reads fileName and lineNumber of the error at the top as text
// (protected: the reads may run accessors).
duk_ret_t read_error_location(duk_context* ctx, void*) {
    duk_get_prop_string(ctx, -1, "fileName");
    duk_safe_to_string(ctx, -1);
    duk_get_prop_string(ctx, -2, "lineNumber");
    duk_safe_to_string(ctx, -1);
    return 2;
}

}  // namespace

duk_context* js_create_context(js_context_kind kind) {
    auto budget = std::make_unique<js_heap_budget>();
    budget->ceiling = kind == js_context_kind::main ? js_main_heap_ceiling : js_trunk_heap_ceiling;
    duk_context* ctx = nullptr;
    {
        // Creating the heap already allocates, so the budget must be current before the engine
        // starts.
        js_heap_budget_scope charged(*budget);
        ctx = duk_create_heap(js_alloc, js_realloc, js_free, nullptr, nullptr);
    }
    if (!ctx) return nullptr;
    // Must come before the js_entry below, which looks the budget up. For the main context
    // js_context is still null here, so the fallback in js_budget_of would throw.
    budgets()[ctx] = std::move(budget);
    try {
        js_entry entry(ctx, js_entry_limit::call);
        js_register_bindings(ctx, kind);
    } catch (const std::exception&) {
        log_message(log_category::script, 1, "JavaScript threw error for creating a context");
    }
    return ctx;
}

js_heap_budget& js_budget_of(duk_context* ctx) {
    auto it = budgets().find(ctx);
    return it != budgets().end() ? *it->second : *budgets().at(js_context);
}

void js_init() {
    if (js_context) return;
    duk_context* ctx = js_create_context(js_context_kind::main);
    if (!ctx) {
        log_message(log_category::script, 0, "The script engine could not start");
        return;
    }
    js_context = ctx;
    try {
        js_entry entry(ctx, js_entry_limit::call);
        duk_push_global_stash(ctx);
        for (const char* name : stash_objects) {
            duk_push_object(ctx);
            duk_put_prop_string(ctx, -2, name);
        }
    } catch (const std::exception&) {
        log_message(log_category::script, 1, "JavaScript threw error for creating a context");
    }
    // Outside the entry above, which has ended by now; inside it the scripts would share its 2 s
    // instead of getting 10 s each.
    js_load_start_scripts(ctx);
}

void js_register_bindings(duk_context* ctx, js_context_kind kind) {
    duk_push_global_object(ctx);
    for (const js_binding_list& list : js_binding_lists) {
        duk_push_object(ctx);
        for (const js_binding& row : list.rows) {
            if (kind == js_context_kind::trunk && !row.side_effect_free) continue;
            duk_push_c_function(ctx, row.native, row.arguments);
            duk_put_prop_string(ctx, -2, row.name);
        }
        duk_put_prop_string(ctx, -2, list.name);
    }
    duk_pop(ctx);
}

void js_report_error(duk_context* ctx, const str& label) {
    if (!log_enabled(log_category::script, 2)) return;
    // The code is 0 for a value that is no Error object, as after throw "busy", which has no file
    // or line to read.
    if (duk_get_error_code(ctx, -1) == 0)
        return log_message(log_category::script, 2, "Script error %s", format_arg_str(label));
    duk_dup(ctx, -1);
    // Consumes the copy and leaves exactly two values even if an accessor throws, so the final pop
    // always restores the stack.
    duk_safe_call(ctx, read_error_location, nullptr, 1, 2);
    log_message(log_category::script, 2, "Script error %s (%s:%s)", format_arg_str(label),
                format_arg_cstr(duk_safe_to_string(ctx, -2)), format_arg_cstr(duk_safe_to_string(ctx, -1)));
    duk_pop_2(ctx);
}
