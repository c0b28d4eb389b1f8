/*
 * Carries app requests and incoming messages into the script engine and brings the answers back.
 * An app request becomes one object for system.app, whose returned object is checked and copied
 * into the caller's reply. An incoming message goes to system.sms.recv with a callback; the script
 * calls that with an object whose fields are passed to the SMS and MMS reception.
 */
#include "script/natives/app_request_natives.h"

#include "apps/sms_reception.h"
#include "core/log.h"
#include "db/schema.h"
#include "provisioning/languages.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/js_values.h"

namespace {

const char* reason_of(int32_t code) {
    switch (code) {
        case 200:
            return "Ok";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        default:
            return "Unknown";
    }
}

// A carriage return, line feed or zero byte would end or corrupt the header line that the text is
// placed in.
bool header_safe(const str& text) {
    for (int i = 0; i < text.length(); ++i)
        if (text.at(i) == '\r' || text.at(i) == '\n' || text.at(i) == 0) return false;
    return true;
}

// The script's answer object at the top of the stack.
void read_reply(duk_context* ctx, app_script_reply& reply) {
    // The lookup pushes a value even when "code" is missing, so the pop below is unconditional. A
    // missing or non-numeric code means 200.
    int32_t code = duk_get_prop_string(ctx, -1, "code") && duk_is_number(ctx, -1) ? duk_get_int(ctx, -1) : 200;
    duk_pop(ctx);
    str explanation = js_prop_str(ctx, -1, "explanation");
    str type = js_prop_str(ctx, -1, "content-type");
    // Set before the checks below, so an answer turned into a 500 still carries the script's body.
    reply.body = js_prop_str(ctx, -1, "body");
    // Codes outside 100 to 599 are no HTTP status: 99 or 600 becomes 500.
    if (code < 100 || code > 599) {
        reply.status = 500;
        reply.reason = str("Unknown");
        reply.content_type = type;
        return;
    }
    if (!header_safe(explanation) || !header_safe(type)) {
        log_message(log_category::script, 2, "App answer with a line break in its explanation or type refused");
        reply.status = 500;
        reply.reason = str();
        reply.content_type = str();
        return;
    }
    reply.status = code;
    // The script's own explanation wins; without one, 404 gives "Not Found" and a code missing
    // from the table, such as 302, gives "Unknown".
    reply.reason = explanation.empty() ? str(reason_of(code)) : explanation;
    reply.content_type = type;
}

}  // namespace

void js_app_request(int32_t domain, int32_t account, int32_t device, const str& method, const str& base_url,
                    const str& target, const str& body, const str& content_type, app_script_reply& reply) {
    js_call_system(
        js_context, {str("app.js"), str(), str("system.app"), "JavaScript threw error for XML app"},
        js_call_form::function, "app",
        [&](duk_context* ctx) {
            duk_push_object(ctx);
            js_set_prop_str(ctx, -1, "method", method);
            js_set_prop_str(ctx, -1, "path", target);
            js_set_prop_str(ctx, -1, "body", body);
            js_set_prop_str(ctx, -1, "content-type", content_type);
            js_set_prop_str(ctx, -1, "base", base_url);
            js_set_prop_int(ctx, -1, "user", account);
            js_set_prop_int(ctx, -1, "domain", domain);
            js_set_prop_str(ctx, -1, "lang", account_language(account));
            // Only a request tied to a device carries credentials; otherwise both properties are
            // absent, not empty.
            if (device != 0) {
                db_table& macs = memory_table(table_id::macs);
                js_set_prop_str(ctx, -1, "username", macs.get(device, str("adr")));
                js_set_prop_str(ctx, -1, "password", macs.get(device, str("pass")));
            }
            return 1;
        },
        [&](duk_context* ctx) {
            // An answer that is no object is reported as an error, and the reply keeps what the
            // caller put in it.
            if (duk_is_object(ctx, -1))
                read_reply(ctx, reply);
            else
                js_report_error(ctx, str("system.app"));
        });
}

void js_receive_sms(const str& method, const str& path, int32_t domain, const str& body) {
    js_call_system(
        js_context,
        {str("sms.js"), str("Receive SMS"), str("system.sms.recv"), "JavaScript threw error for receive SMS"},
        js_call_form::function, "sms.recv", [&](duk_context* ctx) {
            js_push_str(ctx, method);
            js_push_str(ctx, path);
            duk_push_int(ctx, domain);
            js_push_str(ctx, body);
            // Declared with one argument, so the engine pads a call without arguments with
            // undefined and index 0 always exists in the callback.
            duk_push_c_function(ctx, js_sms_callback, 1);
            // Must equal the number of values pushed above, the callback included.
            return 5;
        });
}

// Nothing links the call to the message that led to it: sender, recipient and contents all come
// from the object passed in.
duk_ret_t js_sms_callback(duk_context* ctx) {
    if (!duk_is_object(ctx, 0)) {
        log_message(log_category::script, 3, "Received callback for SMS without object");
        return 0;
    }
    str from = js_prop_str(ctx, 0, "from");
    str to = js_prop_str(ctx, 0, "to");
    // Presence counts, not the value: a "content" of null enters this branch and then throws the
    // TypeError, being neither string nor buffer. A missing "text" is passed as empty.
    if (duk_has_prop_string(ctx, 0, "content"))
        receive_mms(from, to, js_prop_str(ctx, 0, "text"), js_prop_str(ctx, 0, "content-type"),
                    js_prop_text_or_bytes(ctx, 0, "content"));
    if (duk_has_prop_string(ctx, 0, "text")) receive_sms(from, to, js_prop_str(ctx, 0, "text"));
    return 0;
}
