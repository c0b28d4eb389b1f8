// The natives that scripts call: the lists "console", "JSON" and "system"
// that `js_register_bindings` puts on the global object.  Each group of
// natives lives in a file of its own in natives/; this table lists them in
// the fixed order of the lists.
#pragma once

#include <span>

#include "duktape.h"

struct js_binding {
    const char* name;
    duk_c_function native;
    duk_idx_t arguments;     // DUK_VARARGS: any number
    bool side_effect_free;   // also in a trunk's context
};

struct js_binding_list {
    const char* name;
    std::span<const js_binding> rows;
};

extern const js_binding_list js_binding_lists[3];
