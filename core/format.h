// Formatted text: the format-argument table and the conversions.
//
// Each argument of a format constructor is first stored, with a tag that
// says what kind of value it is, in a slot of the calling thread's 256-slot
// table; the constructor receives only the slot numbers and releases them
// before it returns.  A format call nested in an argument expression takes
// and releases its own slots before the outer call's remaining arguments
// take theirs, so the slots of the call being made are always on top.
//
//   str line("%s: %d calls", format_arg_str(name), format_arg_int(n));
//
// Conversions: %d %u %s %x %X, and the system's own %j (a JSON string, or a
// JSON array for format_arg_list), %m (XML-escaped text) and %r
// (URL-encoded text); an optional 0 flag and a width apply to d, x and X.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

enum class format_tag : int32_t {
    int32 = 0,
    uint32 = 1,
    character = 2,
    string = 3,
    cstring = 4,
    boolean = 5,
    int64 = 6,
    uint64 = 7,
    address = 8,
    array_body = 9,
};

format_arg format_arg_int(int32_t v);
// Stores the low 32 bits of a 64-bit value as a signed int.
format_arg format_arg_long(int64_t v);
format_arg format_arg_uint(uint32_t v);
format_arg format_arg_signed_char(signed char v);
format_arg format_arg_signed_char(char v);
format_arg format_arg_uchar(unsigned char v);
format_arg format_arg_str(const str& v);
// The pointer is kept, not the text: it must stay valid until the call.
format_arg format_arg_cstr(const char* v);
format_arg format_arg_bool(bool v);
format_arg format_arg_int64(int64_t v);
format_arg format_arg_ulong(uint64_t v);
// The elements (JSON texts) joined with ','; %j prints them inside brackets.
format_arg format_arg_list(const std::vector<str>& elements);

// A heap copy of a value of a higher layer (a network address), printed by
// `text` and destroyed by `release` when the slot is released.
struct format_object_ops {
    str (*text)(const void* object);
    void (*release)(void* object);
};
format_arg format_arg_object(void* heap_copy, const format_object_ops* ops);

// What two conversions print, appended straight to `out` without a format
// string or slots: %j of a string (the quoted, escaped JSON string) and %d
// of a number.  For writers of long JSON texts, which print many values
// into one growing buffer.
void append_json_string(str& out, const str& text);
// `lead` (what comes before a member's value: a comma, the quoted name and
// the colon), then %j of the value.
inline void append_json_member(str& out, const char* lead, const str& value) {
    out += lead;
    append_json_string(out, value);
}
// %j of the three texts joined, without making the joined text when none
// of them needs escaping.
void append_json_joined(str& out, const str& a, const char* separator, const str& b);
void append_integer(str& out, int64_t v);

// The number of the calling thread's next free slot (for tests and checks).
int format_slot_counter();
// Releases the slots of arguments that will not be formatted after all (a
// log line whose level does not pass), as a format call would.
void release_format_args(const format_arg* args, int count);

// The percent-encoder of %r belongs to the web server; it installs it at
// start-up.  Until then %r appends nothing.
void set_format_url_encoder(str (*encoder)(const str&));
bool format_url_encoder_installed();
