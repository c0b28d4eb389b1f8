/*
 * Moves text, numbers, booleans and binary data between C++ values and the Duktape value stack.
 * The pushers add one value; the property readers push a property, convert it and pop it again;
 * the setters push a value that the engine's put call consumes. Depending on the reader, a wrong
 * type becomes an empty text, the caller's default or the engine's TypeError.
 */
#include "script/js_values.h"

#include <cstring>

namespace {

// The engine returns null for a value that is no string, which becomes the empty text. The length
// is passed along, so a zero byte inside a string does not cut it short.
str text_at(duk_context* ctx, duk_idx_t index) {
    duk_size_t length = 0;
    const char* text = duk_get_lstring(ctx, index, &length);
    return text ? str(text, static_cast<int>(length)) : str();
}

// Pushes the name as a string key.
void push_name(duk_context* ctx, const str& name) { duk_push_lstring(ctx, name.view().data(), name.view().size()); }

}  // namespace

void js_push_str(duk_context* ctx, const str& text) { duk_push_lstring(ctx, text.view().data(), text.view().size()); }

void js_push_str_array(duk_context* ctx, const std::vector<str>& items) {
    duk_idx_t array = duk_push_array(ctx);
    for (size_t i = 0; i < items.size(); ++i) {
        js_push_str(ctx, items[i]);
        duk_put_prop_index(ctx, array, static_cast<duk_uarridx_t>(i));
    }
}

void js_push_int_array(duk_context* ctx, const std::vector<int32_t>& items) {
    duk_idx_t array = duk_push_array(ctx);
    for (size_t i = 0; i < items.size(); ++i) {
        duk_push_int(ctx, items[i]);
        duk_put_prop_index(ctx, array, static_cast<duk_uarridx_t>(i));
    }
}

uint8_t* js_push_new_bytes(duk_context* ctx, int64_t length) {
    // A negative length asks for more than the engine can hold.
    auto size = static_cast<duk_size_t>(length);
    // A fixed buffer never moves, so the returned pointer holds while the array is reachable. A
    // length of -1 has become the largest size and throws here, before a pointer is handed out.
    void* bytes = duk_push_fixed_buffer(ctx, size);
    duk_push_buffer_object(ctx, -1, 0, size, DUK_BUFOBJ_UINT8ARRAY);
    // Drops the plain buffer from under the array, which keeps its own reference to it.
    duk_remove(ctx, -2);
    return static_cast<uint8_t*>(bytes);
}

void js_push_bytes(duk_context* ctx, const void* bytes, int32_t length) {
    uint8_t* to = js_push_new_bytes(ctx, length);
    // A zero length skips the copy, so the source may then be null; a negative one has already
    // thrown.
    if (length > 0) memcpy(to, bytes, static_cast<size_t>(length));
}

void js_push_str_bytes(duk_context* ctx, const str& bytes) {
    js_push_bytes(ctx, bytes.view().data(), bytes.length());
}

str js_value_str(duk_context* ctx, duk_idx_t index) {
    return duk_is_string(ctx, index) ? text_at(ctx, index) : str();
}

str js_value_bytes(duk_context* ctx, duk_idx_t index) {
    duk_size_t size = 0;
    void* bytes = duk_require_buffer_data(ctx, index, &size);
    return str(bytes, static_cast<int>(size));
}

str js_value_text_or_bytes(duk_context* ctx, duk_idx_t index) {
    return duk_is_string(ctx, index) ? text_at(ctx, index) : js_value_bytes(ctx, index);
}

str js_prop_str(duk_context* ctx, duk_idx_t object, const char* name) {
    duk_get_prop_string(ctx, object, name);
    // The text must be taken before the pop, after which the engine may free the string.
    str value = js_value_str(ctx, -1);
    duk_pop(ctx);
    return value;
}

str js_prop_text_or_bytes(duk_context* ctx, duk_idx_t object, const char* name) {
    duk_get_prop_string(ctx, object, name);
    str value = js_value_text_or_bytes(ctx, -1);
    duk_pop(ctx);
    return value;
}

str js_prop_bytes(duk_context* ctx, duk_idx_t object, const char* name) {
    duk_get_prop_string(ctx, object, name);
    str value = js_value_bytes(ctx, -1);
    duk_pop(ctx);
    return value;
}

str js_prop_str_or(duk_context* ctx, duk_idx_t object, const char* name, const str& fallback) {
    // Only a missing property gives the fallback: one holding the number 5 gives the empty text.
    return duk_has_prop_string(ctx, object, name) ? js_prop_str(ctx, object, name) : fallback;
}

bool js_prop_bool_or(duk_context* ctx, duk_idx_t object, const char* name, bool fallback) {
    duk_get_prop_string(ctx, object, name);
    // Nothing is coerced: 1 or "true" gives the fallback.
    bool value = duk_is_boolean(ctx, -1) ? duk_get_boolean(ctx, -1) != 0 : fallback;
    duk_pop(ctx);
    return value;
}

int32_t js_prop_int_or(duk_context* ctx, duk_idx_t object, const char* name, int32_t fallback) {
    duk_get_prop_string(ctx, object, name);
    // NaN counts as a number, so it gives 0 and not the fallback; 2.9 gives 2.
    int32_t value = duk_is_number(ctx, -1) ? static_cast<int32_t>(duk_get_int(ctx, -1)) : fallback;
    duk_pop(ctx);
    return value;
}

void js_set_prop_str(duk_context* ctx, duk_idx_t object, const char* name, const str& text) {
    // Made absolute before the push: with three values on the stack, -1 becomes 2 and still names
    // the object once the new value sits above it.
    object = duk_normalize_index(ctx, object);
    js_push_str(ctx, text);
    duk_put_prop_string(ctx, object, name);
}

void js_set_prop_str(duk_context* ctx, duk_idx_t object, const str& name, const str& text) {
    object = duk_normalize_index(ctx, object);
    push_name(ctx, name);
    js_push_str(ctx, text);
    duk_put_prop(ctx, object);
}

void js_set_prop_bool(duk_context* ctx, duk_idx_t object, const char* name, bool value) {
    object = duk_normalize_index(ctx, object);
    duk_push_boolean(ctx, value);
    duk_put_prop_string(ctx, object, name);
}

void js_set_prop_int(duk_context* ctx, duk_idx_t object, const char* name, int32_t value) {
    // A double holds every 32-bit integer exactly, so nothing is lost on this path.
    js_set_prop_number(ctx, object, name, value);
}

void js_set_prop_int(duk_context* ctx, duk_idx_t object, const str& name, int32_t value) {
    js_set_prop_number(ctx, object, name, value);
}

void js_set_prop_number(duk_context* ctx, duk_idx_t object, const char* name, double value) {
    object = duk_normalize_index(ctx, object);
    duk_push_number(ctx, value);
    duk_put_prop_string(ctx, object, name);
}

void js_set_prop_number(duk_context* ctx, duk_idx_t object, const str& name, double value) {
    object = duk_normalize_index(ctx, object);
    // The engine's put call expects the key below the value, so the name goes first.
    push_name(ctx, name);
    duk_push_number(ctx, value);
    duk_put_prop(ctx, object);
}
