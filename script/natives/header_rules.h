// The header lines that scripts hand to outbound requests and mails: an
// array of objects {name, value, secret}.  Entries that are no objects or
// have an empty name are skipped; so is (with a log line) a name that is
// not letters, digits and '-' or a value with CR or LF, so that no script
// text can add a line of its own.
#pragma once

#include <vector>

#include "core/str.h"
#include "duktape.h"

struct js_header {
    str name;
    str value;
    bool secret = false;
};

// The headers of the array property `key` of the object at the index.
std::vector<js_header> js_read_headers(duk_context* ctx, duk_idx_t object, const char* key);
bool has_line_break(const str& text);
