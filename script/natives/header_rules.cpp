/*
 * Turns a script's array of header objects into a list of checked name and value pairs.
 * js_read_headers walks the array and drops each entry that fails the name or line break test, so
 * one bad entry does not cost the others.
 */
#include "script/natives/header_rules.h"

#include <cctype>

#include "core/log.h"
#include "script/js_values.h"

namespace {

// True for an empty name, so the caller tests for that itself. The cast matters because
// std::isalnum is undefined for negative char values.
bool is_header_name(const str& name) {
    for (char c : name.view())
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    return true;
}

}  // namespace

bool has_line_break(const str& text) { return text.contains_char('\r') || text.contains_char('\n'); }

std::vector<js_header> js_read_headers(duk_context* ctx, duk_idx_t object, const char* key) {
    std::vector<js_header> headers;
    // A missing property is pushed as undefined, fails the array test and gives an empty list; the
    // value is popped in either case.
    duk_get_prop_string(ctx, object, key);
    if (duk_is_array(ctx, -1)) {
        auto count = static_cast<duk_uarridx_t>(duk_get_length(ctx, -1));
        for (duk_uarridx_t i = 0; i < count; ++i) {
            duk_get_prop_index(ctx, -1, i);
            if (duk_is_object(ctx, -1)) {
                js_header h{js_prop_str(ctx, -1, "name"), js_prop_str(ctx, -1, "value"),
                            js_prop_bool_or(ctx, -1, "secret", false)};
                // "X-Trace" passes, while "X_Trace" is logged and skipped because of the
                // underscore. The name is cut to 64 bytes to keep the log line short.
                if (!h.name.empty() && (!is_header_name(h.name) || has_line_break(h.value)))
                    log_message(log_category::script, 1, "Script header %s skipped", format_arg_str(h.name.left(64)));
                else if (!h.name.empty())
                    headers.push_back(h);
            }
            duk_pop(ctx);
        }
    }
    duk_pop(ctx);
    return headers;
}
