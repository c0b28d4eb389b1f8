/*
 * Calls functions that the installation's own scripts provide, each through js_call_system in the
 * main context. Every call names the script file and the function, and passes a lambda that pushes
 * the arguments and returns their count. The three SMS entry points differ only in error text and
 * extra keys and share send_sms; the QR code call also takes a result back.
 */
#include "script/natives/installation_script_natives.h"

#include <utility>
#include <vector>

#include "core/log.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/js_values.h"

namespace {

// The media keys after "domain", each only when not empty.
using sms_extras = std::vector<std::pair<const char*, str>>;

// Builds the single object argument and returns what js_call_system reports. The keys in `extras`
// must differ from the four basic ones, since they are set later and would overwrite them.
bool send_sms(const char* escape, int32_t domain, const str& from, const str& to, const str& text,
              const sms_extras& extras) {
    return js_call_system(js_context, {str("sms.js"), str("Send SMS"), str("system.sms.send"), escape}, js_call_form::function,
                   "sms.send", [&](duk_context* ctx) {
                       duk_push_object(ctx);
                       js_set_prop_str(ctx, -1, "from", from);
                       js_set_prop_str(ctx, -1, "to", to);
                       js_set_prop_str(ctx, -1, "text", text);
                       js_set_prop_int(ctx, -1, "domain", domain);
                       // Leaving out empty values lets the script test for a key's presence: an
                       // MMS with only a URL arrives with "url" but without "filename", "data" or
                       // "content-type".
                       for (const auto& [key, value] : extras)
                           if (!value.empty()) js_set_prop_str(ctx, -1, key, value);
                       return 1;
                   });
}

}  // namespace

void js_pbx_init() {
    // The lambda pushes nothing and returns 0, so the hook is called without arguments.
    js_call_system(js_context,
                   {str("pbxinit.js"), str("PBX Init"), str("pbxInit"), "JavaScript threw error for PBX init"},
                   js_call_form::function, "pbxInit", [](duk_context*) { return 0; });
}

str js_qrcode(const str& text, int32_t size) {
    // Both lambdas capture by reference, and the second one fills this local from the script's
    // return value. If it does not run, the empty image is returned.
    str image;
    js_call_system(
        js_context, {str("qrcode.js"), str(), str("qrcode"), "JavaScript threw error for QR code"},
        js_call_form::function, "qrcode",
        [&](duk_context* ctx) {
            js_push_str(ctx, text);
            duk_push_int(ctx, size);
            return 2;
        },
        [&](duk_context* ctx) {
            // Only a string or buffer is taken as image data. Any other result, such as undefined
            // or a number, is logged and leaves the image empty.
            if (duk_is_string(ctx, -1) || duk_is_buffer_data(ctx, -1)) {
                image = js_value_text_or_bytes(ctx, -1);
            } else {
                log_message(log_category::script, 1, "JavaScript threw error for QR code");
            }
        });
    return image;
}

bool js_send_sms(int32_t domain, const str& from, const str& to, const str& text) {
    return send_sms("JavaScript threw error for send SMS", domain, from, to, text, {});
}

// An empty `wav` is dropped by send_sms, and the script then sees a plain SMS.
bool js_send_sms_voice(int32_t domain, const str& from, const str& to, const str& text, const str& wav) {
    return send_sms("JavaScript threw error for send SMS WAV", domain, from, to, text, {{"wav", wav}});
}

bool js_send_sms_ex(int32_t domain, const str& from, const str& to, const str& text, const str& content_type,
                    const str& data, const str& url, const str& filename) {
    return send_sms("JavaScript threw error for send SMS", domain, from, to, text,
             {{"url", url}, {"filename", filename}, {"data", data}, {"content-type", content_type}});
}
