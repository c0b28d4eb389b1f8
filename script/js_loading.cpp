/*
 * Evaluates script files in a context and skips those whose text has not changed since the last
 * time. The start-up list, the manifest, reloads and the load before each callout all end in
 * eval_script, which compares the text with the cache, lets the old script switch itself off and
 * then compiles and runs the new one. Failures are logged and not passed on, so one broken script
 * does not keep the next from loading.
 */
#include "script/js_loading.h"

#include <exception>
#include <map>
#include <utility>

#include "core/json.h"
#include "core/log.h"
#include "script/js_bounds.h"
#include "script/js_host.h"
#include "system/location_scope.h"
#include "web/files/web_file_store.h"

namespace {

// The scripts the main context loads at start, in order.
constexpr const char* start_scripts[] = {
    "polyfills.js", "internals.js", "promise.js",    "mysql.js",      "model.js",   "oauth.js",
    "freshbooks.js", "crm.js",      "google.js",     "acme.js",       "guestlogin.js", "counterpath.js",
    "zoiper.js",    "stats.js"};

// The text last handed to evaluation per (context, file name).  Entries
// stay, so a text that failed is not tried again until it changes.
std::map<std::pair<duk_context*, str>, str>& script_cache() {
    static auto* cache = new std::map<std::pair<duk_context*, str>, str>;
    return *cache;
}

void eval_script(duk_context* ctx, const str& name, const str& text, js_entry_limit limit) {
    // A new key starts with an empty text, so a missing file that was never loaded runs nothing.
    // If a loaded file later becomes empty, the texts differ, and system.off still runs.
    str& cached = script_cache()[{ctx, name}];
    if (cached == text) return;
    // Stored before anything runs, so a nested load of the same text returns at once instead of
    // recursing.
    cached = text;
    try {
        location_scope scope(str("load %s", format_arg_str(name)));
        js_entry entry(ctx, limit);
        duk_push_lstring(ctx, name.view().data(), name.view().size());
        duk_put_global_string(ctx, "filename");
        duk_get_global_string(ctx, "system");
        duk_get_prop_string(ctx, -1, "off");
        if (duk_is_function(ctx, -1) && duk_pcall(ctx, 0) != DUK_EXEC_SUCCESS)
            js_report_error(ctx, str("Turn off %s", format_arg_str(name)));
        // Pops system and one more value: the untouched "off" property if it was no function, else
        // the result or error that replaced it.
        duk_pop_2(ctx);
        duk_push_lstring(ctx, text.view().data(), text.view().size());
        duk_push_lstring(ctx, name.view().data(), name.view().size());
        if (duk_pcompile(ctx, 0) != DUK_EXEC_SUCCESS) {
            if (log_enabled(log_category::script, 1))
                log_message(log_category::script, 1, "Compilation for %s failed: %s", format_arg_str(name),
                            format_arg_cstr(duk_safe_to_string(ctx, -1)));
        } else if (duk_pcall(ctx, 0) != DUK_EXEC_SUCCESS) {
            js_report_error(ctx, str("Load %s", format_arg_str(name)));
        }
        // One pop fits every path, since compiling and calling each leave a single value, be it a
        // result or an error.
        duk_pop(ctx);
    } catch (const std::exception&) {
        log_message(log_category::script, 1, "JavaScript threw error for loading file %s", format_arg_str(name));
    }
}

void load_script(duk_context* ctx, const str& name, js_entry_limit limit) {
    str modified;
    eval_script(ctx, name, get_file_nobom(name, modified, 0, 0), limit);
}

}  // namespace

void js_eval_script(duk_context* ctx, const str& name, const str& text) {
    eval_script(ctx, name, text, js_entry_limit::call);
}

void js_load_script(duk_context* ctx, const str& name) { load_script(ctx, name, js_entry_limit::call); }

void js_reload_script(const str& name) {
    if (js_context) js_load_script(js_context, name);
}

void js_load_start_scripts(duk_context* ctx) {
    // Each script gets an entry of its own, so a slow one can't use up the time of those after it.
    for (const char* name : start_scripts) load_script(ctx, str(name), js_entry_limit::start);
    str modified;
    json_value manifest(get_file_nobom(str("manifest.json"), modified, 0, 0));
    if (manifest.type() != json_type::object) return;
    // Only the names count; the values are ignored. A name from the fixed list is skipped by the
    // cache if its text is unchanged.
    for (const auto& [name, value] : manifest.members()) load_script(ctx, name, js_entry_limit::start);
}
