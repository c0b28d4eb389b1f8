#include "script/natives/transcription_natives.h"

#include <map>

#include "apps/mailbox/voicemail_email.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/timer.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/js_values.h"

namespace {

// Message id to its deadline; destroying the timeout disarms it.
std::map<int32_t, timeout>& waiting() {
    static auto* messages = new std::map<int32_t, timeout>;
    return *messages;
}

// Delivers the message when it still waits.
bool deliver(int32_t message, const str& text) {
    if (waiting().erase(message) == 0) return false;
    transcode_voicemail(message, text);
    return true;
}

}  // namespace

void js_transcribe(int32_t message, const str& key, const str& samples, bool cut, const str& language,
                   const str& country) {
    if (waiting().contains(message)) return;
    waiting()[message].callback(http_thread_queue, ms_to_ns(js_transcribe_deadline_ms),
                                callback_argument(js_transcribe_timed_out, message));
    bool taken = js_call_system(
        js_context,
        {str("transcribe.js"), str("Transcribe"), str("systemTranscribe"), "JavaScript threw error for transcription"},
        js_call_form::function, "transcribe", [&](duk_context* ctx) {
            duk_push_int(ctx, message);
            js_push_str(ctx, key);
            js_push_str_bytes(ctx, samples);
            duk_push_boolean(ctx, cut);
            js_push_str(ctx, language);
            js_push_str(ctx, country);
            duk_push_c_function(ctx, js_transcribe_callback, 2);
            return 7;
        });
    if (!taken) deliver(message, str());
}

duk_ret_t js_transcribe_callback(duk_context* ctx) {
    int32_t message = duk_get_int(ctx, 0);
    if (!deliver(message, js_value_str(ctx, 1)))
        log_message(log_category::script, 2, "Transcription of message %d ignored: it is not waiting",
                    format_arg_int(message));
    return 0;
}

void js_transcribe_timed_out(int32_t message) {
    log_message(log_category::script, 3, "Transcription of message %d timed out", format_arg_int(message));
    deliver(message, str());
}
