// The per-thread format-argument table and the format reader.
#include "core/format.h"

#include <cstring>
#include <new>

#include "core/escape.h"

namespace {

constexpr int slot_count = 256;

// A slot keeps string arguments in place, sharing the caller's text, so a
// string argument costs a ring link and no allocation.
struct slot {
    // Says which member below holds the value: i or u for numbers and characters, c, b or obj for
    // the others, and text for string and array_body. release_slot goes by it, so it must match
    // what was stored.
    format_tag tag;
    union {
        int64_t i;
        uint64_t u;
        const char* c;
        bool b;
        struct {
            void* object;
            const format_object_ops* ops;
        } obj;
    };
    // Raw bytes, in which put_string constructs a str and release_slot destroys it; for the other
    // tags no str lives here.
    alignas(str) unsigned char text[sizeof(str)];

    // To be called only while the tag is string or array_body. The bytes are declared as unsigned
    // char, so launder is needed to reach the str built in them.
    str& string() { return *std::launder(reinterpret_cast<str*>(text)); }
};

// Trivially constructible, so thread-local access needs no guard.
thread_local slot slots[slot_count];
// Index of the next slot to hand out, from 0 to 256. The table works as a stack: taking an
// argument raises the counter, and the format call lowers it again.
thread_local int32_t slot_counter = 0;

str (*url_encoder)(const str&) = nullptr;

void release_slot(int32_t n);

// Beyond 256 pending arguments the last slot is reused.
int32_t next_format_slot() {
    // With 256 slots taken the counter steps back to 255, the old content of slot 255 is released,
    // and the counter ends at 256 again. Without the release a str or heap object held there would
    // leak when it is overwritten.
    if (slot_counter > slot_count - 1) {
        slot_counter = slot_count - 1;
        release_slot(slot_counter);
    }
    return slot_counter++;
}

// Numbers and characters share this 64-bit store. convert reads the bits back through i or u and
// narrows them to the width the tag names.
format_arg put(format_tag tag, int64_t value) {
    int32_t n = next_format_slot();
    slots[n].tag = tag;
    slots[n].i = value;
    return format_arg{n};
}

format_arg put_string(format_tag tag, const str& value) {
    int32_t n = next_format_slot();
    slot& s = slots[n];
    // The str is built first and the tag set after it, because release_slot runs the destructor
    // for a string tag and must not find one without a str behind it.
    new (s.text) str(value);
    s.tag = tag;
    return format_arg{n};
}

// Destroys what the slot owns and resets the tag to int32, so releasing the same slot twice does
// nothing the second time. Numbers, booleans and cstring pointers own nothing, so they are left as
// they are.
void release_slot(int32_t n) {
    if (n < 0 || n >= slot_count) return;
    slot& s = slots[n];
    switch (s.tag) {
        case format_tag::string:
        case format_tag::array_body:
            s.string().~str();
            s.tag = format_tag::int32;
            break;
        case format_tag::address:
            s.obj.ops->release(s.obj.object);
            s.tag = format_tag::int32;
            break;
        default:
            break;
    }
}

const char lower_digits[] = "0123456789abcdef";
const char upper_digits[] = "0123456789ABCDEF";

// Two digits for each byte, the high half first, so a byte of 10 gives "0a" and the output length
// is even.
void append_hex_bytes(str& out, const uint8_t* bytes, int n, const char* digits) {
    for (int i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
}

// A 32-bit value from its most significant byte: leading zero bytes are
// skipped, the least significant byte is always printed.
void append_hex_u32(str& out, uint32_t v, const char* digits) {
    uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v)};
    // The value 2571 has the bytes 0, 0, 10, 11; two are skipped and "0a0b" is printed. Zero
    // prints as "00".
    int first = 0;
    while (first < 3 && bytes[first] == 0) ++first;
    append_hex_bytes(out, bytes + first, 4 - first, digits);
}

// The digits come out lowest first, so the buffer is filled from its end. It has room for the 20
// digits of the largest 64-bit value and a sign, and the do loop makes zero print as "0".
void append_decimal(str& out, bool negative, uint64_t magnitude) {
    char buf[24];
    int n = sizeof buf;
    do {
        buf[--n] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative) buf[--n] = '-';
    out.append(buf + n, static_cast<int>(sizeof buf) - n);
}

void append_signed(str& out, int64_t v) {
    // The negation is done in unsigned arithmetic, because the lowest int64_t has no positive
    // counterpart and -v would overflow for it.
    append_decimal(out, v < 0, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
}

// Texts that json_escape and xml_escape return as they are (their own fast
// paths test the same bytes).  Appending such a text directly saves the
// escaped copy and its release.
struct byte_table {
    bool changed[256];
};

// Built at compile time. Bytes from 128 up are marked here, so a text with UTF-8 letters beyond
// ASCII takes the way through json_escape; the XML table does not mark them.
constexpr byte_table json_changed_bytes = [] {
    byte_table t{};
    for (int c = 0; c < 256; ++c) t.changed[c] = c < 32 || c >= 128 || c == '"' || c == '\\';
    return t;
}();

constexpr byte_table xml_changed_bytes = [] {
    byte_table t{};
    for (int c : {'\'', '"', '&', '<', '>'}) t.changed[c] = true;
    return t;
}();

bool unchanged(const str& v, const byte_table& table) {
    // The loop variable must be unsigned: a plain char can be negative for bytes from 128 up and
    // would index before the table.
    for (unsigned char c : v.view())
        if (table.changed[c]) return false;
    return true;
}

bool json_unchanged(const str& v) { return unchanged(v, json_changed_bytes); }
bool xml_unchanged(const str& v) { return unchanged(v, xml_changed_bytes); }

// Appends the text of one conversion; false for a combination that prints
// nothing.
bool convert(char conversion, slot& s, str& text) {
    // The conversion letter is looked up first and the tag second. The text is appended, so
    // whatever is already in the target stays.
    switch (conversion) {
        case 'd':
        case 'u':
            switch (s.tag) {
                case format_tag::int32:
                case format_tag::character:
                    // %u takes the low 32 bits as unsigned, so an int32 of -1 prints 4294967295,
                    // while %d prints -1. A character prints as its number: A gives 65.
                    if (conversion == 'u')
                        append_decimal(text, false, static_cast<uint32_t>(s.i));
                    else
                        append_signed(text, static_cast<int32_t>(s.i));
                    return true;
                // Here the tag decides and not the letter: an unsigned value prints as unsigned
                // under %d too.
                case format_tag::uint32:
                    append_decimal(text, false, static_cast<uint32_t>(s.u));
                    return true;
                case format_tag::int64:
                    if (conversion == 'u')
                        append_decimal(text, false, s.u);
                    else
                        append_signed(text, s.i);
                    return true;
                case format_tag::uint64:
                    append_decimal(text, false, s.u);
                    return true;
                case format_tag::string:
                    if (conversion == 'u') return false;
                    text += s.string();
                    return true;
                default:
                    return false;
            }
        case 's':
            switch (s.tag) {
                case format_tag::int32:
                    append_signed(text, static_cast<int32_t>(s.i));
                    return true;
                case format_tag::uint32:
                    append_decimal(text, false, static_cast<uint32_t>(s.u));
                    return true;
                case format_tag::character:
                    // Under %s a character is the byte itself, not its number as under %d.
                    text += static_cast<char>(s.i);
                    return true;
                case format_tag::string:
                    text += s.string();
                    return true;
                case format_tag::cstring:
                    text += s.c;
                    return true;
                case format_tag::boolean:
                    text += s.b ? true_str : false_str;
                    return true;
                case format_tag::address:
                    text += s.obj.ops->text(s.obj.object);
                    return true;
                // int64, uint64 and array_body arrive here and print nothing; the 64-bit values
                // print only under %d and %u.
                default:
                    return false;
            }
        case 'x':
        case 'X': {
            const char* digits = conversion == 'x' ? lower_digits : upper_digits;
            switch (s.tag) {
                case format_tag::int32:
                case format_tag::uint32:
                    // Works on the 32-bit pattern, so an int32 of -1 prints ffffffff.
                    append_hex_u32(text, static_cast<uint32_t>(s.u), digits);
                    return true;
                case format_tag::character: {
                    // Narrowed to one byte, so a signed char of -1 gives ff and not ffffffff.
                    uint8_t byte = static_cast<uint8_t>(s.i);
                    append_hex_bytes(text, &byte, 1, digits);
                    return true;
                }
                // A hexadecimal dump of the string's bytes, two digits each with no zero bytes
                // skipped: "AZ" gives "415a".
                case format_tag::string: {
                    const str& v = s.string();
                    append_hex_bytes(text, reinterpret_cast<const uint8_t*>(v.view().data()), v.length(), digits);
                    return true;
                }
                default:
                    return false;
            }
        }
        // Numbers and booleans hold nothing to escape, so they print alike under all three
        // letters; only strings and lists tell the letters apart.
        case 'm':
        case 'j':
        case 'r':
            switch (s.tag) {
                case format_tag::int32:
                    append_signed(text, static_cast<int32_t>(s.i));
                    return true;
                case format_tag::uint32:
                    append_decimal(text, false, static_cast<uint32_t>(s.u));
                    return true;
                case format_tag::boolean:
                    text += s.b ? true_str : false_str;
                    return true;
                case format_tag::string:
                    if (conversion == 'm') {
                        const str& v = s.string();
                        if (xml_unchanged(v))
                            text += v;
                        else
                            text += xml_escape(v);
                    } else if (conversion == 'r') {
                        if (!url_encoder) return false;
                        text += url_encoder(s.string());
                    } else {
                        append_json_string(text, s.string());
                    }
                    return true;
                case format_tag::array_body:
                    // The body is already made of JSON texts, so it goes out without escaping;
                    // escaping it again would spoil the quotes of its elements.
                    if (conversion != 'j') return false;
                    text += '[';
                    text += s.string();
                    text += ']';
                    return true;
                default:
                    return false;
            }
        default:
            return false;
    }
}

void append_conversion(str& target, char conversion, int width, bool zero_flag, int32_t slot_number) {
    // The number indexes the table, so one from outside it prints nothing.
    if (slot_number < 0 || slot_number >= slot_count) return;
    bool padded = conversion == 'd' || conversion == 'x' || conversion == 'X';
    // Without padding the text goes straight into the target, which saves a temporary string. A
    // width given to any other letter is read but has no effect.
    if (!padded || width == 0) {
        convert(conversion, slots[slot_number], target);
        return;
    }
    // The padding stands before the text and depends on its length, so the text is made apart
    // first. "%04x" of 255 makes "ff", two short of the width, and prints "00ff".
    str text;
    convert(conversion, slots[slot_number], text);
    if (text.length() < width) target += str(zero_flag ? '0' : ' ', width - text.length());
    target += text;
}

bool is_conversion(char c) {
    return c == 'd' || c == 'u' || c == 's' || c == 'x' || c == 'X' || c == 'm' || c == 'j' || c == 'r';
}

// The shared reader of both format bodies; `length` bytes of format text.
// `bounded` marks format_list, whose format may hold zero bytes and keeps a
// final lone '%'; the format constructors pass the length of their
// zero-terminated text, which drops it.
void read_format(str& target, const char* f, int length, bool bounded, const format_arg* args, int count) {
    // Index of the next argument. Only a known conversion letter moves it on; "%%" and unknown
    // letters leave it alone.
    int used = 0;
    int i = 0;
    while (i < length) {
        // memchr goes by length and does not stop at a zero byte, which a bounded format may hold.
        const void* percent = memchr(f + i, '%', static_cast<size_t>(length - i));
        int next = percent ? static_cast<int>(static_cast<const char*>(percent) - f) : length;
        if (next > i) target.append(f + i, next - i);
        i = next;
        if (i >= length) break;
        ++i;  // past '%'
        if (i >= length) {
            if (bounded) target += '%';
            break;
        }
        // Only the first digit can be the flag. The loop below reads it again as part of the
        // width, where a leading 0 adds nothing: "%05d" gives the flag and a width of 5.
        bool zero_flag = f[i] == '0';
        int width = 0;
        while (i < length && f[i] >= '0' && f[i] <= '9') {
            // Once the width has reached 100000 it stops growing, so it stays at 999999 or less
            // and cannot overflow; the remaining digits are still skipped.
            if (width < 100000) width = width * 10 + (f[i] - '0');
            ++i;
        }
        // A format that ends inside the width prints nothing for that conversion.
        if (i >= length) break;
        // The letter is consumed whatever it is. An unknown one disappears together with its
        // percent sign, and so does a known one for which no argument is left.
        char c = f[i++];
        if (c == '%') {
            target += '%';
        } else if (is_conversion(c) && used < count) {
            append_conversion(target, c, width, zero_flag, args[used++].slot);
        }
    }
}

// An upper estimate of the result's length for the usual case (no escaping,
// no width), so the target takes its buffer once instead of growing through
// the size classes, each step a copy.
int estimated_length(int format_length, const format_arg* args, int count) {
    // Summed in 64 bits, since several long strings together could exceed an int.
    int64_t total = format_length;
    for (int k = 0; k < count; ++k) {
        int32_t n = args[k].slot;
        if (n < 0 || n >= slot_count) continue;
        slot& s = slots[n];
        switch (s.tag) {
            case format_tag::string:
            case format_tag::array_body:
                // The two extra bytes are for the quotes or brackets that %j puts around the text.
                total += s.string().length() + 2;
                break;
            case format_tag::cstring:
                total += static_cast<int64_t>(strlen(s.c));
                break;
            case format_tag::address:
                total += 48;
                break;
            default:
                // Twenty bytes hold the longest 64-bit number in decimal, sign included.
                total += 20;
                break;
        }
    }
    // The reservation stops at 1 MiB (1 << 20). That limits only the first buffer, not the result,
    // which may grow past it.
    return total > 1 << 20 ? 1 << 20 : static_cast<int>(total);
}

}  // namespace

format_arg format_arg_int(int32_t v) { return put(format_tag::int32, v); }
format_arg format_arg_long(int64_t v) { return put(format_tag::int32, static_cast<int32_t>(v)); }
format_arg format_arg_uint(uint32_t v) { return put(format_tag::uint32, static_cast<int64_t>(v)); }
format_arg format_arg_signed_char(signed char v) { return put(format_tag::character, v); }
// The cast gives plain char the same value on platforms where it is unsigned: the byte 0xE9 is
// stored as -23 everywhere, while format_arg_uchar stores it as 233.
format_arg format_arg_signed_char(char v) { return put(format_tag::character, static_cast<signed char>(v)); }
format_arg format_arg_uchar(unsigned char v) { return put(format_tag::character, v); }
format_arg format_arg_int64(int64_t v) { return put(format_tag::int64, v); }
format_arg format_arg_ulong(uint64_t v) { return put(format_tag::uint64, static_cast<int64_t>(v)); }
format_arg format_arg_str(const str& v) { return put_string(format_tag::string, v); }

format_arg format_arg_bool(bool v) {
    int32_t n = next_format_slot();
    slots[n].tag = format_tag::boolean;
    slots[n].b = v;
    return format_arg{n};
}

format_arg format_arg_cstr(const char* v) {
    int32_t n = next_format_slot();
    slots[n].tag = format_tag::cstring;
    // Null is replaced here because estimated_length calls strlen on the pointer without a test.
    slots[n].c = v ? v : "";
    return format_arg{n};
}

format_arg format_arg_list(const std::vector<str>& elements) {
    // An empty list leaves the body empty, and %j then prints just the two brackets.
    str body;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i) body += ',';
        body += elements[i];
    }
    return put_string(format_tag::array_body, body);
}

// The slot takes over the object: release_slot hands it to ops->release, so the caller must not
// free it. The ops pointer itself is kept, so the table it points to must outlive the slot.
format_arg format_arg_object(void* heap_copy, const format_object_ops* ops) {
    int32_t n = next_format_slot();
    slots[n].tag = format_tag::address;
    slots[n].obj.object = heap_copy;
    slots[n].obj.ops = ops;
    return format_arg{n};
}

int format_slot_counter() { return slot_counter; }

void release_format_args(const format_arg* args, int count) {
    (void)args;
    // Goes by the count alone and pops from the top, which is right as long as these arguments are
    // the last ones taken on this thread.
    for (int k = 0; k < count && slot_counter > 0; ++k) release_slot(--slot_counter);
}

void set_format_url_encoder(str (*encoder)(const str&)) { url_encoder = encoder; }

bool format_url_encoder_installed() { return url_encoder != nullptr; }

void str::format(const char* format_text, int count, const format_arg* args) {
    // The old text goes first. A string argument made from this same str is still there, because
    // its slot holds a str of its own.
    cleanup();
    if (format_text) {
        size_t n = strlen(format_text);
        // Lengths are int throughout, so a longer format is cut at INT32_MAX instead of turning
        // negative.
        int length = n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
        reserve(estimated_length(length, args, count));
        read_format(*this, format_text, length, false, args, count);
        if (empty()) cleanup();  // an empty result holds no buffer
    }
    // Runs even when format_text is null, since the arguments took their slots before the call;
    // otherwise they would stay taken for the life of the thread.
    for (int k = 0; k < count && slot_counter > 0; ++k) release_slot(--slot_counter);
}

void str::format_list(const str& format_text, const std::vector<format_arg>& args) {
    cleanup();
    str f(format_text);
    int count = static_cast<int>(args.size());
    reserve(estimated_length(f.length(), args.data(), count));
    read_format(*this, f.view().data(), f.length(), true, args.data(), count);
    if (empty()) cleanup();
    // Here each slot is released by its own number while the counter drops by one per argument.
    // release_slot ignores numbers outside the table.
    for (const format_arg& a : args) {
        if (slot_counter > 0) --slot_counter;
        release_slot(a.slot);
    }
}

void append_json_string(str& out, const str& text) {
    out += '"';
    if (json_unchanged(text))
        out += text;
    else
        out += json_escape(text);
    out += '"';
}

void append_json_joined(str& out, const str& a, const char* separator, const str& b) {
    // The separator is tested too, because one byte that needs escaping in any of the three parts
    // rules out the direct way.
    bool plain_separator = true;
    for (const char* c = separator; *c; ++c)
        plain_separator = plain_separator && !json_changed_bytes.changed[static_cast<uint8_t>(*c)];
    // The slower way joins the parts and escapes them as one text, so both ways print the same.
    if (!plain_separator || !json_unchanged(a) || !json_unchanged(b))
        return append_json_string(out, a + str(separator) + b);
    out += '"';
    out += a;
    out += separator;
    out += b;
    out += '"';
}

void append_integer(str& out, int64_t v) { append_signed(out, v); }
