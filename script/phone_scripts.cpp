/*
 * Calls script functions on behalf of desk phones, each time through js_call_system on js_context.
 * A function builds a callout holding the script's file name and the message for a thrown error,
 * and pushes the arguments in a lambda that returns how many it pushed. Where an answer is wanted,
 * a second lambda reads it from the top of the stack into a local string, which stays empty if
 * that lambda does not run.
 */
#include "script/phone_scripts.h"

#include <map>

#include "core/date_text.h"
#include "core/format.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/js_values.h"

void js_rps(const str& operation, const str& mac, const str& domain, int32_t http_port, int32_t https_port) {
    const str escape("JavaScript threw error for RPS(%s %s %s)", format_arg_str(operation), format_arg_str(mac),
                     format_arg_str(domain));
    const js_callout callout{
        str("rps.js"), str("RPS %s", format_arg_str(mac)),
        str("RPS %s %s %s", format_arg_str(operation), format_arg_str(mac), format_arg_str(domain)), escape};
    js_call_system(js_context, callout, js_call_form::method, "rps", [&](duk_context* ctx) {
        js_push_str(ctx, operation);
        js_push_str(ctx, mac);
        js_push_str(ctx, domain);
        duk_push_int(ctx, http_port);
        duk_push_int(ctx, https_port);
        // The count has to equal the pushes above, so a further argument changes both.
        return 5;
    });
}

str js_check_sync(const str& user_agent, bool reboot) {
    const str escape("JavaScript threw error for check-sync %s", format_arg_str(user_agent));
    const js_callout callout{str("checksync.js"), str("Check Sync %s", format_arg_str(user_agent)),
                             str("jsCheckSync"), escape};
    str answer;
    js_call_system(
        js_context, callout, js_call_form::function, "checksync",
        [&](duk_context* ctx) {
            js_push_str(ctx, user_agent);
            duk_push_boolean(ctx, reboot);
            return 2;
        },
        [&](duk_context* ctx) { answer = js_value_str(ctx, -1); });
    return answer;
}

str check_sync_event(const str& user_agent) { return js_check_sync(user_agent, false); }

str js_timezones(const str& parameter, const str& address, const str& zone) {
    const js_callout callout{str("timezones.js"), str("Calculate timezone data"), str("system.timezones"),
                             "JavaScript threw error for get timezone"};
    std::map<str, str> texts;
    std::map<str, int32_t> numbers;
    // Takes the zone before the address, the reverse of this function's own order; both are str,
    // so the compiler would not notice a swap.
    get_parameters(zone, address, texts, numbers);
    str answer;
    js_call_system(
        js_context, callout, js_call_form::function, "timezones",
        [&](duk_context* ctx) {
            js_push_str(ctx, parameter);
            // The index counts from the bottom of the stack, so it still names the object while
            // properties are being set.
            duk_idx_t values = duk_push_object(ctx);
            for (const auto& [name, text] : texts)
                if (!name.empty()) js_set_prop_str(ctx, values, name, text);
            for (const auto& [name, number] : numbers)
                if (!name.empty()) js_set_prop_int(ctx, values, name, number);
            return 2;
        },
        [&](duk_context* ctx) { answer = js_value_str(ctx, -1); });
    return answer;
}
