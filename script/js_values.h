// How values pass between the system and the engine's value stack.
//
// Indexes address the value stack: 0, 1, ... are a native's arguments, a
// negative index counts from the top (-1 the topmost).  Text passes as the
// bytes of a `str`, unchanged (the engine's strings hold UTF-8).  Binary
// data reaches scripts as a new Uint8Array over a buffer of its own; from
// scripts a plain buffer or any buffer object (ArrayBuffer, typed array,
// DataView) is read through its view.  Integers are signed 32-bit values:
// truncated toward zero, NaN 0, values beyond the range the nearest limit.
//
// The readers leave the stack as they found it.  Wrong types are reported
// by the engine: a TypeError thrown into the running script, which is the
// way a native rejects its arguments.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "duktape.h"

void js_push_str(duk_context* ctx, const str& text);
void js_push_str_array(duk_context* ctx, const std::vector<str>& items);
void js_push_int_array(duk_context* ctx, const std::vector<int32_t>& items);
// A new Uint8Array holding a copy of the bytes.
void js_push_bytes(duk_context* ctx, const void* bytes, int32_t length);
// A new zero-filled Uint8Array of that length; the place of its first byte,
// to be filled in place.  A length the engine cannot hold makes it throw
// its RangeError into the script.
uint8_t* js_push_new_bytes(duk_context* ctx, int64_t length);
void js_push_str_bytes(duk_context* ctx, const str& bytes);

// The string at the index, empty for anything else (also past the top).
str js_value_str(duk_context* ctx, duk_idx_t index);
// The bytes of the buffer at the index (TypeError for anything else).
str js_value_bytes(duk_context* ctx, duk_idx_t index);
// A string's bytes, else as `js_value_bytes`.
str js_value_text_or_bytes(duk_context* ctx, duk_idx_t index);

// Properties of the object at the index; reading from a value that is no
// object (undefined, null) throws the TypeError.
str js_prop_str(duk_context* ctx, duk_idx_t object, const char* name);
str js_prop_text_or_bytes(duk_context* ctx, duk_idx_t object, const char* name);
str js_prop_bytes(duk_context* ctx, duk_idx_t object, const char* name);
// The property read as `js_value_str` when the object has a property of
// that name (own or inherited, whatever its value), else the default.
str js_prop_str_or(duk_context* ctx, duk_idx_t object, const char* name, const str& fallback);
bool js_prop_bool_or(duk_context* ctx, duk_idx_t object, const char* name, bool fallback);
int32_t js_prop_int_or(duk_context* ctx, duk_idx_t object, const char* name, int32_t fallback);

// Setters of properties of the object at the index (an index from the top
// names the object as it was before the value was pushed).
void js_set_prop_str(duk_context* ctx, duk_idx_t object, const char* name, const str& text);
void js_set_prop_str(duk_context* ctx, duk_idx_t object, const str& name, const str& text);
void js_set_prop_bool(duk_context* ctx, duk_idx_t object, const char* name, bool value);
void js_set_prop_int(duk_context* ctx, duk_idx_t object, const char* name, int32_t value);
void js_set_prop_int(duk_context* ctx, duk_idx_t object, const str& name, int32_t value);
void js_set_prop_number(duk_context* ctx, duk_idx_t object, const char* name, double value);
void js_set_prop_number(duk_context* ctx, duk_idx_t object, const str& name, double value);
