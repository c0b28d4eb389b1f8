/*
 * Builds the data objects of account-related events and emits them into the main script context.
 * Each emitter hands js_emit a callback that leaves one object on the value stack and returns 1
 * for it. Dialog state first asks the script, in a protected call, whether it has a listener, so
 * the nested list is built only when there is one. OAuth codes and the generic callback share one
 * builder and differ in the key that carries their text.
 */
#include "script/natives/account_event_natives.h"

#include "accounts/account_names.h"
#include "core/format.h"
#include "script/js_bounds.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/js_values.h"

namespace {

const char* phase_name(presence::dialog_phase phase) {
    switch (phase) {
        case presence::dialog_phase::trying:
            return "trying";
        case presence::dialog_phase::early:
            return "early";
        case presence::dialog_phase::confirmed:
            return "confirmed";
        case presence::dialog_phase::terminated:
            return "terminated";
    }
    // Reached only by a value outside the four phases, which is then reported as ended.
    return "terminated";
}

// Writes the four fields of one call side into the object on top of the stack, joining side and
// key: "local" and "tag" give "local-tag".
void put_party(duk_context* ctx, const char* side, const presence::dialog_participant& party) {
    // Holds pointers into the party, so the texts are not copied to build the table.
    const std::pair<const char*, const str*> keys[] = {
        {"display", &party.display}, {"identity", &party.identity}, {"target", &party.target}, {"tag", &party.tag}};
    for (const auto& [key, value] : keys)
        js_set_prop_str(ctx, -1, str("%s-%s", format_arg_cstr(side), format_arg_cstr(key)), *value);
}

// Leaves the finished object on top of the stack, where the caller stores it into its array.
void push_dialog(duk_context* ctx, const presence::dialog_state& d) {
    duk_push_object(ctx);
    js_set_prop_str(ctx, -1, "id", d.id);
    js_set_prop_str(ctx, -1, "cid", d.cid);
    js_set_prop_str(ctx, -1, "dir", d.dir);
    js_set_prop_str(ctx, -1, "state", str(phase_name(d.state)));
    // Without a positive account id the user is the empty text, and no name is looked up.
    js_set_prop_str(ctx, -1, "user", d.user > 0 ? account_name(d.user) : str());
    put_party(ctx, "local", d.local);
    put_party(ctx, "remote", d.remote);
    js_set_prop_bool(ctx, -1, "rendering", d.rendering);
    js_set_prop_bool(ctx, -1, "resume", d.resume);
}

// Whether system.events.dialog is defined (any value but undefined); a
// read that fails (a script's accessor) counts as not defined.
duk_ret_t read_dialog_listener(duk_context* ctx, void*) {
    duk_get_global_string(ctx, "system");
    bool listening = false;
    // Reading a property of undefined would throw, so each level is checked first. A lookup pushes
    // a value even when the property is missing, which is why each one is matched by a pop.
    if (duk_is_object(ctx, -1)) {
        duk_get_prop_string(ctx, -1, "events");
        if (duk_is_object(ctx, -1)) {
            duk_get_prop_string(ctx, -1, "dialog");
            listening = !duk_is_undefined(ctx, -1);
            duk_pop(ctx);
        }
        duk_pop(ctx);
    }
    duk_pop(ctx);
    duk_push_boolean(ctx, listening);
    return 1;
}

// The probe can run script code through an accessor, hence the protected call. It leaves one value
// either way, the boolean or the error, so a single pop restores the stack; the status is tested
// first so that an error is not read as the answer.
bool dialog_listener() {
    js_entry entry(js_context, js_entry_limit::call);
    bool listening = duk_safe_call(js_context, read_dialog_listener, nullptr, 0, 1) == DUK_EXEC_SUCCESS &&
                     duk_get_boolean(js_context, -1);
    duk_pop(js_context);
    return listening;
}

// {"user", "domain", key} with the two ids as numbers.
void emit_account_event(const js_callout& callout, const str& event, int32_t account, int32_t domain, const char* key,
                        const str& text) {
    js_emit(js_context, callout, event, [&](duk_context* ctx) {
        duk_push_object(ctx);
        js_set_prop_int(ctx, -1, "user", account);
        js_set_prop_int(ctx, -1, "domain", domain);
        js_set_prop_str(ctx, -1, key, text);
        return 1;
    });
}

}  // namespace

void js_emit_dialog_state(int32_t domain, int32_t account, const presence::dialog_list& list) {
    // The context test must come first, since the listener probe uses the context without checking
    // it.
    if (!js_context || !dialog_listener()) return;
    js_emit(js_context, {str(), str("Emit dialog state"), str("dialog"), "JavaScript threw error for dialog state"},
            str("dialog"), [&](duk_context* ctx) {
                duk_push_object(ctx);
                js_set_prop_int(ctx, -1, "version", list.version);
                js_set_prop_str(ctx, -1, "domain", domain_name(domain));
                js_set_prop_str(ctx, -1, "user", account_name(account));
                duk_push_array(ctx);
                duk_uarridx_t index = 0;
                for (const presence::dialog_state& d : list.dialogs) {
                    push_dialog(ctx, d);
                    // The dialog is on top and the array just below it, hence -2; the put removes
                    // the dialog, so the next round finds the same layout.
                    duk_put_prop_index(ctx, -2, index++);
                }
                // Moves the array into the event object, leaving that object as the one value
                // returned. An empty dialog list gives an empty array, not a missing property.
                duk_put_prop_string(ctx, -2, "state");
                return 1;
            });
}

void js_emit_oauth_code(const str& event, int32_t account, int32_t domain, const str& code) {
    emit_account_event({str(), str("OAuth code"), str("OAuth code"), "JavaScript threw error for OAuth code"}, event,
                       account, domain, "authdata", code);
}

bool js_emit_guest_login(const str& event, int32_t connection_id, const str& body) {
    // Without a script context the login counts as not emitted; otherwise the result is that of
    // js_emit.
    if (!js_context) return false;
    return js_emit(js_context,
                   {str(), str("Guest login"), str("Guest login"), "JavaScript threw error for guest login"}, event,
                   [&](duk_context* ctx) {
                       duk_push_object(ctx);
                       js_set_prop_int(ctx, -1, "id", connection_id);
                       js_set_prop_str(ctx, -1, "data", body);
                       return 1;
                   });
}

// The caller chooses the event name; the data is {"user", "domain", "data"}, with the value as
// text.
void js_emit_callback(const str& event, int32_t account, int32_t domain, const str& value) {
    emit_account_event({str(), str("JS Callback"), str("JS Callback"), "JavaScript threw error for emit callback"},
                       event, account, domain, "data", value);
}
