// Values passed into and out of the main context by the tests of natives:
// globals made of raw bytes, and results read back as bytes.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "duktape.h"
#include "script/js_host.h"

// Sets the global to the bytes: a string (the engine keeps any bytes) or a
// Uint8Array.
inline void put_global(const char* name, const std::string& bytes, bool as_string) {
    duk_push_global_object(js_context);
    if (as_string) {
        duk_push_lstring(js_context, bytes.data(), bytes.size());
    } else {
        void* data = duk_push_fixed_buffer(js_context, bytes.size());
        if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
        duk_push_buffer_object(js_context, -1, 0, bytes.size(), DUK_BUFOBJ_UINT8ARRAY);
        duk_remove(js_context, -2);
    }
    duk_put_prop_string(js_context, -2, name);
    duk_pop(js_context);
}

// The value of the expression: a string's bytes prefixed by "s:", a
// buffer's by "b:", anything else as text after "=" (an error's text when
// it throws).
inline std::string result_of(const std::string& expression) {
    std::string text;
    if (duk_peval_lstring(js_context, expression.data(), expression.size()) != 0) {
        text = std::string("=") + duk_safe_to_string(js_context, -1);
    } else if (duk_is_string(js_context, -1)) {
        duk_size_t n = 0;
        const char* s = duk_get_lstring(js_context, -1, &n);
        text = "s:" + std::string(s, n);
    } else if (duk_is_buffer_data(js_context, -1)) {
        duk_size_t n = 0;
        auto* b = static_cast<const char*>(duk_get_buffer_data(js_context, -1, &n));
        text = "b:" + std::string(b ? b : "", n);
    } else {
        text = std::string("=") + duk_safe_to_string(js_context, -1);
    }
    duk_pop(js_context);
    return text;
}

// The member of that name in the statistics of the subsystem; 0 when absent.
inline int statistics_count(const char* name) {
    str all = js_statistics();
    std::string text(all.view());
    size_t at = text.find("\"" + std::string(name) + "\":");
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + strlen(name) + 3);
}
