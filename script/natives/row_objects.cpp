#include "script/natives/row_objects.h"

#include "accounts/account_names.h"
#include "script/js_values.h"

namespace {

void push_words(duk_context* ctx, const str& text) {
    duk_push_array(ctx);
    duk_uarridx_t index = 0;
    int start = 0;
    for (int i = 0; i <= text.length(); ++i) {
        if (i < text.length() && text.at(i) != ' ') continue;
        if (i > start) {
            js_push_str(ctx, text.substr(start, i - start));
            duk_put_prop_index(ctx, -2, index++);
        }
        start = i + 1;
    }
}

void push_cell(duk_context* ctx, js_cell kind, const str& value) {
    switch (kind) {
        case js_cell::text:
            return js_push_str(ctx, value);
        case js_cell::number:
            return static_cast<void>(duk_push_int(ctx, value.to_int()));
        case js_cell::account:
            return js_push_str(ctx, value.to_int() > 0 ? account_name(value.to_int()) : str());
        case js_cell::domain:
            return js_push_str(ctx, value.to_int() > 0 ? domain_name(value.to_int()) : str());
        case js_cell::words:
            return push_words(ctx, value);
    }
}

}  // namespace

void js_put_row_keys(duk_context* ctx, std::span<const js_row_key> keys, const js_cell_reader& cell) {
    for (const js_row_key& k : keys) {
        push_cell(ctx, k.kind, cell(k.column));
        duk_put_prop_string(ctx, -2, k.key);
    }
}

void js_push_row_object(duk_context* ctx, std::span<const js_row_key> keys, const js_cell_reader& cell) {
    duk_push_object(ctx);
    js_put_row_keys(ctx, keys, cell);
}
