/*
 * Asks the system's scripts about desk phones and turns their answers into C++ values. Two helpers
 * carry most calls: ask_model() for questions answered with an object, whose members a reader
 * copies into the caller's structure, and text_answer() for those answered with text.
 * js_upgrade_buttons() makes its own call, as it passes objects as arguments. In each case one
 * lambda pushes the arguments and returns their number, and another, if there is an answer, reads
 * it from the top of the script stack. Failure shows only as false or an empty text.
 */
#include "script/device_model_scripts.h"

#include "accounts/account_names.h"
#include "core/format.h"
#include "db/schema.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/js_values.h"
#include "web/files/web_file_store.h"

namespace {

// Applies to vendor, model and version one by one; the MAC, URL and response texts of an answer
// are not cut.
constexpr int device_text_limit = 64;

const str model_script("model.js");

// The object answer's texts; a member that is missing or no string is empty.
void read_device(duk_context* ctx, device_model& out) {
    out.vendor = js_prop_str(ctx, -1, "vendor").left(device_text_limit);
    out.model = js_prop_str(ctx, -1, "model").left(device_text_limit);
    out.version = js_prop_str(ctx, -1, "version").left(device_text_limit);
}

// A provisioning URL that a phone may be sent: http, https or tftp, in one
// piece.
bool sendable_url(const str& url) {
    if (url.left(7) != "http://" && url.left(8) != "https://" && url.left(7) != "tftp://") return false;
    return !url.contains_char('\r') && !url.contains_char('\n') && !url.contains_char(' ') && !url.contains_char('\t');
}

// Whether an operator stored a model script: none ships with the program.
bool model_script_installed() {
    str modified;
    // A stored but empty script counts as none. The modification text is needed only as an
    // argument.
    return !get_file_nobom(model_script, modified, 0, 0).empty();
}

// Calls system.NAME of model.js with the texts; true when the answer is an
// object that `read` has read through (a getter that throws ends in the
// frame's catch-all, and the answer counts as none).  Without a model
// script nobody is asked and nothing is logged; a script without the
// function is a script error.
bool ask_model(const js_callout& callout, const char* name, std::initializer_list<str> texts,
               const js_read_result& read) {
    // Must come before the call, which would report the missing function as a script error.
    if (!model_script_installed()) return false;
    bool object = false;
    bool done = js_call_system(
        js_context, callout, js_call_form::method, name,
        [&](duk_context* ctx) {
            for (const str& text : texts) js_push_str(ctx, text);
            return static_cast<duk_idx_t>(texts.size());
        },
        [&](duk_context* ctx) {
            // Duktape counts functions as objects, so they are excluded by hand. An array passes,
            // and its missing members read as empty texts.
            object = duk_is_object(ctx, -1) && !duk_is_function(ctx, -1);
            if (object) read(ctx);
        });
    // Both are needed: if a getter throws halfway, `object` is already true but the call has
    // failed. The output may then be partly filled, so callers must go by the result.
    return done && object;
}

// Starts from an empty answer, which stays when the reader does not run. No check for a stored
// model script comes first, unlike in ask_model().
str text_answer(const js_callout& callout, js_call_form form, const char* name, std::initializer_list<str> texts,
                bool with_true) {
    str answer;
    js_call_system(
        js_context, callout, form, name,
        [&](duk_context* ctx) {
            for (const str& text : texts) js_push_str(ctx, text);
            if (with_true) duk_push_true(ctx);
            // The count must match the pushes: vendor, model and true make 3.
            return static_cast<duk_idx_t>(texts.size() + (with_true ? 1 : 0));
        },
        [&](duk_context* ctx) { answer = js_value_str(ctx, -1); });
    return answer;
}

// Leaves one object on the stack, keyed by button number; of two buttons with the same number the
// later one replaces the earlier.
void push_buttons(duk_context* ctx, const button_list& keys) {
    duk_idx_t buttons = duk_push_object(ctx);
    for (const button& key : keys) {
        duk_push_object(ctx);
        js_set_prop_str(ctx, -1, "type", key.type);
        js_set_prop_str(ctx, -1, "parameter", key.parameter);
        js_set_prop_str(ctx, -1, "pickup", key.pickup);
        js_set_prop_str(ctx, -1, "label", key.label);
        js_set_prop_str(ctx, -1, "identity", key.identity);
        js_set_prop_str(ctx, -1, "mode", key.mode);
        // Pops the button's object, so the next round starts again with `buttons` on top.
        duk_put_prop_lstring(ctx, buttons, key.number.c_str(), static_cast<duk_size_t>(key.number.length()));
    }
}

// Leaves one object that maps each account name of the domain to its type.
void push_accounts(duk_context* ctx, int32_t domain) {
    duk_idx_t accounts = duk_push_object(ctx);
    db_table& users = memory_table(table_id::users);
    for (int32_t account : users.select(str("domain"), str(domain, 1)))
        js_set_prop_str(ctx, accounts, account_name(account), users.get(account, str("type")));
}

}  // namespace

bool js_get_vendor_model_dhcp(const str& mac, const str& vendor_class, const str& host_name, const str& address,
                              device_model& out) {
    const str escape("JavaScript threw error for DHCP(%s %s %s %s)", format_arg_str(mac), format_arg_str(vendor_class),
                     format_arg_str(host_name), format_arg_str(address));
    const js_callout callout{model_script,
                             str("Model DHCP %s %s", format_arg_str(vendor_class), format_arg_str(host_name)),
                             str("Model DHCP %s %s", format_arg_str(vendor_class), format_arg_str(host_name)),
                             escape};
    return ask_model(callout, "getVendorModelDhcp", {mac, vendor_class, host_name, address},
                     [&](duk_context* ctx) { read_device(ctx, out); });
}

bool js_get_vendor_model_http(const str& mac, const str& user_agent, device_model& out) {
    const str escape("JavaScript threw error for HTTP(%s %s)", format_arg_str(mac), format_arg_str(user_agent));
    const js_callout callout{model_script, str("Model Http %s %s", format_arg_str(mac), format_arg_str(user_agent)),
                             str("Model HTTP %s %s", format_arg_str(mac), format_arg_str(user_agent)), escape};
    return ask_model(callout, "getVendorModelHttp", {mac, user_agent},
                     [&](duk_context* ctx) { read_device(ctx, out); });
}

bool js_get_vendor_model_tftp(const str& file_name, const str& user, tftp_script_answer& out) {
    const str escape("JavaScript threw error for TFTP(%s %s)", format_arg_str(file_name), format_arg_str(user));
    const js_callout callout{model_script, str("Model Tftp %s %s", format_arg_str(file_name), format_arg_str(user)),
                             str("Model TFTP %s", format_arg_str(file_name)), escape};
    bool show = false;
    bool object = ask_model(callout, "getVendorModelTftp", {file_name, user}, [&](duk_context* ctx) {
        // tftp_script_answer has the three texts as its own members, so a local device_model takes
        // them, already cut, and hands them on.
        device_model device;
        read_device(ctx, device);
        out.vendor = device.vendor;
        out.model = device.model;
        out.version = device.version;
        out.mac = js_prop_str(ctx, -1, "mac");
        out.answer = js_prop_str(ctx, -1, "response");
        out.file_type = js_prop_str(ctx, -1, "encoding");
        // Without a response text the flag is true whatever the script says; with one, the
        // script's "show" decides and counts as false when absent. So {response: "x"} gives false
        // and {response: "x", show: true} gives true.
        show = out.answer.empty() || js_prop_bool_or(ctx, -1, "show", false);
    });
    // Set outside the reader so that an unanswered question gives false and not an old value.
    out.show = show;
    return object;
}

bool js_get_vendor_model_sip(const str& vendor, const str& model, const str& version, const str& mac,
                             sip_device_model& out) {
    const str escape("JavaScript threw error for SIP(%s %s %s)", format_arg_str(vendor), format_arg_str(model),
                     format_arg_str(version));
    const js_callout callout{
        model_script, str("Model SIP %s %s", format_arg_str(vendor), format_arg_str(model)),
        str("Model SIP %s %s %s", format_arg_str(vendor), format_arg_str(model), format_arg_str(version)),
        escape};
    return ask_model(callout, "getVendorModelSip", {vendor, model, version, mac}, [&](duk_context* ctx) {
        read_device(ctx, out.device);
        str url = js_prop_str(ctx, -1, "url");
        // A refused URL leaves the rest of the answer in force: the call can still return true
        // with an empty URL.
        out.url = sendable_url(url) ? url : str();
        out.notify = js_prop_bool_or(ctx, -1, "notify", false);
        out.contact = js_prop_bool_or(ctx, -1, "contact", false);
    });
}

str js_get_buttons(const str& vendor, const str& model) {
    const js_callout callout{model_script, str("Get buttons for %s %s", format_arg_str(vendor), format_arg_str(model)),
                             str("jsGetButtons"), "JavaScript threw error for get buttons"};
    return text_answer(callout, js_call_form::function, "getButtons", {vendor, model}, true);
}

str js_get_vendor_and_models() {
    const js_callout callout{model_script, str("Vendor and Models"), str("jsGetVendorAndModels"),
                             "JavaScript threw error for vendor and models"};
    return text_answer(callout, js_call_form::function, "getVendorAndModels", {}, false);
}

str js_old_model_name(const str& vendor, const str& model) {
    const js_callout callout{str("upgrade.js"),
                             str("GetOldVendorModel %s %s", format_arg_str(vendor), format_arg_str(model)),
                             str("GetOldVendorModel"), "JavaScript threw error for upgrading vendor and model"};
    // The upgrade script is optional (a system that never had old key
    // files has none): without its oldModelName there is no old name, and
    // a phone's file logs no script error for asking.
    return text_answer(callout, js_call_form::handler, "oldModelName", {vendor, model}, false);
}

str js_upgrade_buttons(int32_t domain, const button_list& keys, const str& vendor, const str& model) {
    // The callout below names model.js, so upgrade.js, which defines upgradeButtons, has to be
    // loaded here first.
    if (js_context) js_load_script(js_context, str("upgrade.js"));
    const js_callout callout{model_script,
                             str("ConvertOldButtons %s %s", format_arg_str(vendor), format_arg_str(model)),
                             str("ConvertOldButtons"), "JavaScript threw error for upgrading buttons"};
    str answer;
    js_call_system(
        js_context, callout, js_call_form::method, "upgradeButtons",
        [&](duk_context* ctx) {
            js_push_str(ctx, vendor);
            js_push_str(ctx, model);
            push_buttons(ctx, keys);
            push_accounts(ctx, domain);
            // Vendor, model, buttons and accounts, in this order; each push helper adds exactly
            // one value.
            return 4;
        },
        [&](duk_context* ctx) {
            // Other answers, such as undefined or an object, leave the text empty instead of being
            // turned into a string.
            if (duk_is_string(ctx, -1) || duk_is_buffer_data(ctx, -1)) answer = js_value_text_or_bytes(ctx, -1);
        });
    return answer;
}
