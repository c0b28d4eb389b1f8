#include "script/acme_scripts.h"

#include "core/format.h"
#include "script/guarded_work.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/js_values.h"
#include "system/registry.h"
#include "system/target_settings.h"

namespace {

const str acme_script("acme.js");

// The script's work is guarded while the ACME service is one that an
// administrator below the super administrator could have named: its
// requests, to that service and to the URLs the service answers, reach no
// address of this host or loopback.
bool acme_work_is_guarded() {
    return is_guarded_setting(target_level::system, str("acme_url"), ctrl_read_registry(setting_acme_url));
}

// Only while an ACME service is set: the script is never asked to reach an
// authority that the administrator has not named.
void run_operation(const std::vector<str>& names, const char* operation) {
    if (ctrl_read_registry(setting_acme_url).empty()) return;
    // What the script does as it loads is guarded too.
    js_guarded_work work(acme_work_is_guarded());
    if (js_context) js_load_script(js_context, acme_script);
    for (const str& name : names) js_acme_operation({name}, operation);
}

}  // namespace

str js_acme_challenge(const str& path) {
    const js_callout callout{acme_script, str("ACME challenge"), str("ACME Challenge"),
                             "JavaScript threw error ACME challenge"};
    str answer;
    js_guarded_work work(acme_work_is_guarded());
    js_call_system(
        js_context, callout, js_call_form::method, "acme",
        [&](duk_context* ctx) {
            duk_push_object(ctx);
            js_set_prop_str(ctx, -1, "operation", str("challenge"));
            js_set_prop_str(ctx, -1, "token", path);
            return 1;
        },
        [&](duk_context* ctx) { answer = js_value_str(ctx, -1); });
    return answer;
}

void js_acme_operation(const std::vector<str>& names, const char* operation) {
    const js_callout callout{acme_script, str("ACME %s", format_arg_cstr(operation)), str("ACME Domain"),
                             "JavaScript threw error ACME operation"};
    js_guarded_work work(acme_work_is_guarded());
    js_call_system(js_context, callout, js_call_form::method, "acme", [&](duk_context* ctx) {
        duk_push_object(ctx);
        js_set_prop_str(ctx, -1, "operation", str(operation));
        duk_idx_t list = duk_push_array(ctx);
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i].empty()) continue;
            js_push_str(ctx, names[i]);
            duk_put_prop_index(ctx, list, static_cast<duk_uarridx_t>(i));
        }
        duk_put_prop_string(ctx, -2, "names");
        return 1;
    });
}

void js_acme_create(const std::vector<str>& names) { run_operation(names, "create"); }
void js_acme_refresh(const std::vector<str>& names) { run_operation(names, "refresh"); }
void js_acme_renew(const str& name) { run_operation({name}, "renew"); }
void js_acme_delete(const std::vector<str>& names) { run_operation(names, "delete"); }
