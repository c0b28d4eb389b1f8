#include "script/natives/speech_natives.h"

#include <map>
#include <set>

#include "channel/audio_posters.h"
#include "core/encoding.h"
#include "core/file.h"
#include "core/log.h"
#include "crypto/digest.h"
#include "media/wav_files.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/js_values.h"

namespace {

// Held command number to the paths its items may be written to.
std::map<int32_t, std::set<str>>& pending() {
    static auto* commands = new std::map<int32_t, std::set<str>>;
    return *commands;
}

// The file an item names: "text:<lang>:<base64>" its synthesised path,
// anything else itself.
str item_path(const str& item) {
    if (!item.view().starts_with("text:")) return item;
    str language = item.field(1, ':');
    int second = item.find_char(':') + 1 + language.length() + 1;
    if (language.empty() || second > item.length()) return item;
    return str("audio_%s/synth/%s.wav", format_arg_str(language),
               format_arg_str(md5_hex(base64_decode(item.mid(second)))));
}

void write_result(const std::set<str>& allowed, const str& name, const str& content) {
    str path = item_path(name);
    if (!allowed.contains(path)) {
        log_message(log_category::script, 2, "Speech result %s skipped: not asked for", format_arg_str(path));
        return;
    }
    str data = is_wav_data(content) ? content : wav_to_8000(content);
    if (!data.empty() && !write_file(data, path))
        log_message(log_category::script, 1, "Speech result %s could not be written", format_arg_str(path));
}

}  // namespace

void js_load_speech(const std::vector<str>& missing, int32_t held) {
    std::set<str>& allowed = pending()[held];
    for (const str& item : missing) allowed.insert(item_path(item));
    while (pending().size() > js_speech_pending_limit) pending().erase(pending().begin());
    str joined;
    for (const str& item : missing) joined += (joined.empty() ? str() : str(" ")) + item;
    bool asked = js_call_system(js_context,
                                {str("transcribe.js"), str("Load speech %s", format_arg_str(joined)), str("Speech"),
                                 "JavaScript threw error for loading speech"},
                                js_call_form::function, "speech", [&](duk_context* ctx) {
                                    js_push_str_array(ctx, missing);
                                    js_push_str_bytes(ctx, str(held, 0));
                                    duk_push_c_function(ctx, js_speech_callback, 2);
                                    return 3;
                                });
    // Without a speech function (or when it fails) nobody will make the
    // files: the command goes out at once with what it has, rather than
    // keeping the call silent until the wait runs out.
    if (!asked && pending().erase(held) > 0) speech_made(held);
}

duk_ret_t js_speech_callback(duk_context* ctx) {
    int32_t held = js_value_bytes(ctx, 1).to_int();
    auto it = pending().find(held);
    if (it == pending().end()) {
        log_message(log_category::script, 2, "Speech results for command %d ignored: it is not waiting",
                    format_arg_int(held));
        return 0;
    }
    std::set<str> allowed = std::move(it->second);
    pending().erase(it);
    if (duk_is_array(ctx, 0)) {
        duk_size_t count = duk_get_length(ctx, 0);
        for (duk_size_t i = 0; i < count; ++i) {
            duk_get_prop_index(ctx, 0, static_cast<duk_uarridx_t>(i));
            if (duk_is_object(ctx, -1)) {
                str name = js_prop_str(ctx, -1, "name");
                if (!name.empty()) write_result(allowed, name, js_prop_text_or_bytes(ctx, -1, "content"));
            }
            duk_pop(ctx);
        }
    }
    speech_made(held);
    return 0;
}
