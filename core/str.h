// `str`: the system's only string type, for text and byte data alike.
//
// A str is 16 bytes: a pointer to a pooled buffer and the start and end of
// its text in that buffer.  Copies, substrings, fields and trimmed strings
// share the source's buffer and bytes: no byte is copied.  Each buffer keeps
// an atomic count of the strings that use it; a write first makes the buffer
// private (copy on write) and the last user gives the buffer back to its pool.
// Once the threads run, a copy of a text of at most `str_private_copy_limit`
// bytes takes a private buffer instead: a short copy costs less than an
// atomic count that other threads' copies also write.
//
// Hazards:
//  - The text is not terminated.  To hand a str to a C interface, append
//    `nul_str` and pass `c_str()` of the result.
//  - Sharing takes no lock: copies may be handed between threads freely; a
//    single str object belongs to one thread at a time and must not be
//    changed by two threads at once.
//  - Reading (length, bytes, comparison, search) takes no lock: a shared
//    buffer's text is never written while it is shared.
//  - `string_lock` is left for the one place that needs every string at once
//    (the memory report and dumps, str_pool.cpp).
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/named_mutex.h"

struct cstring;  // a pooled buffer: header then text (str_pool.h)

// The number of a slot in the calling thread's format-argument table.  Only
// the format_arg_* functions (format.h) make one, so a format constructor can
// never be confused with a byte-copy constructor.
struct format_arg {
    int32_t slot;
};

// Held by the memory report and the dumps while they walk the pools.
extern named_mutex& string_lock;

class str {
public:
    str() : buffer_(nullptr), start_(0), end_(0) {}
    // Inline, as are the other C-text overloads below, so that the length
    // of a literal is known where it is written, not counted at each call.
    str(const char* text) : str() {
        if (text && *text) construct(text, static_cast<int>(strlen(text)));
    }
    // Copies `len` bytes; a null pointer leaves them unset (a buffer to fill).
    str(const void* bytes, int len) : str() { construct(bytes, len); }
    str(const str& other) : buffer_(other.buffer_), start_(other.start_), end_(other.end_) {
        if (buffer_) share_or_copy();
    }
    str(str&& other) noexcept;
    ~str() {
        if (buffer_) release();
    }

    // Decimal text with a minimum number of digits, zero-filled on the left;
    // a minus sign counts towards the minimum.
    str(int value, int min_digits);
    str(long value, int min_digits);
    str(unsigned value, int min_digits);
    str(unsigned long value, int min_digits);
    // Fixed "%lf" text without trailing zeros and point ("2" for 2.0).
    explicit str(const double& value);
    // The byte repeated `count` times.
    str(unsigned char byte, int count);
    str(char byte, int count);
    str(char a, char b);
    str(char a, char b, char c);
    str(char a, char b, char c, char d);

    // Formatted text: "%d", "%u", "%s", "%x", "%X", "%j" (JSON), "%m" (XML)
    // and "%r" (URL), each taking the next argument (format.h).
    template <class... A>
        requires(sizeof...(A) >= 1 && (std::same_as<A, format_arg> && ...))
    str(const char* format_text, A... args) : str() {
        const format_arg slots[] = {args...};
        format(format_text, static_cast<int>(sizeof...(A)), slots);
    }

    str& operator=(const str& other);
    str& operator=(str&& other) noexcept;
    str& operator=(const char* text);

    void cleanup() {
        if (buffer_) release();
        buffer_ = nullptr;
        start_ = end_ = 0;
    }
    void clear() { cleanup(); }

    // Access.
    int length() const { return end_ - start_; }
    bool empty() const { return end_ == start_; }
    // The byte at index i as 0 to 255; 0 outside the text.
    int at(int i) const { return i < 0 || i >= length() ? 0 : bytes()[i]; }
    // Stores a byte; grows the text with zero bytes up to index i.
    void set_at(int i, uint8_t byte);
    // Pointer to the first text byte (not terminated); never null.
    const char* c_str() const;
    char* c_str_writable();
    const uint16_t* data16() const;
    // Read-only view of the text; unlike c_str() it does not pin the buffer.
    std::string_view view() const {
        return std::string_view(reinterpret_cast<const char*>(bytes()), static_cast<size_t>(length()));
    }
    int buffer_size() const;
    // Number of strings that share the buffer, 1 when alone.  The overload
    // also gives the span of this string (the other sharers are not known).
    int count_references() const;
    int count_references(int& lowest_start, int& highest_end) const;

    // Growth and concatenation.
    // Makes the buffer private and extends the text by n unset bytes (n >= 0).
    void writable(int n);
    void reserve(int n);
    void append(const char* bytes, int n);
    void append(char byte);
    str& operator+=(const str& other);
    str& operator+=(char byte) {
        append(byte);
        return *this;
    }
    str& operator+=(const char* text) {
        if (text) append(text, static_cast<int>(strlen(text)));
        return *this;
    }
    friend str operator+(const str& a, const str& b);

    // Comparison: byte-wise, unsigned.
    bool operator==(const str& other) const { return equals(other); }
    bool operator==(const char* text) const { return equals(text); }
    bool equals(const str& other) const;
    bool equals(const char* text) const {
        size_t n = text ? strlen(text) : 0;
        return static_cast<size_t>(length()) == n && (n == 0 || memcmp(bytes(), text, n) == 0);
    }
    bool equals_nocase(const str& other) const;
    bool equals_nocase(const char* text) const;
    bool operator<(const str& other) const;
    bool operator>(const str& other) const { return other < *this; }
    bool operator<=(const str& other) const { return !(other < *this); }
    bool operator>=(const str& other) const { return !(*this < other); }

    // Substrings (share the buffer unless empty).
    str substr(int start, int length) const;
    // As substr, but always sharing the buffer: for a parser that keeps many
    // pieces of one text on one thread (no private copies of short ones).
    str substr_shared(int start, int length) const;
    str mid(int start) const;
    str left(int n) const { return substr(0, n); }
    str right(int n) const;
    bool ends_with(const str& tail) const { return view().ends_with(tail.view()); }
    bool ends_with(const char* tail) const { return view().ends_with(std::string_view(tail)); }

    // Search: indexes or -1.
    int find(const str& needle) const;
    int find_last(const str& needle) const;
    int find_char(char byte) const;
    bool contains_char(char byte) const { return find_char(byte) >= 0; }

    // Fields, counted from 0; a run of separators counts as one.
    str field(int n, char separator) const;
    str from_field(int n, char separator) const;
    str field_of_set(int n, const str& separators) const;
    str from_field_of_set(int n, const str& separators) const;

    // Lines: a break is CR LF, LF CR, CR or LF.
    str take_line();
    int line_start(int n, bool fold) const;
    int line_end(int n, bool fold) const;
    str line(int n) const;

    // Numbers.
    int32_t to_int() const;
    int64_t to_int64() const;
    uint32_t to_unsigned() const;
    double to_double() const;
    bool is_integer() const;
    bool is_number() const;

    // Trimming (shares the buffer).
    str trim(char byte) const;
    str trim_left(char byte) const;
    str trim_right(char byte) const;
    str trim_set(const str& set) const;
    str trim_left_set(const str& set) const;
    str trim_right_set(const str& set) const;

    // Replacement and case.
    str replace_all(const str& from, const str& to) const;
    str to_lower() const;
    str to_upper() const;
    // XORs the first n bytes with the value, padding with zeros up to n.
    void xor_with(uint8_t value, int n);

    // Text tests and tools of other core modules.
    // Every byte is a SIP token character; true for the empty text (quoted_text.cpp).
    bool is_token() const;
    // Whole units of a count of thousandths: (to_int() + 500) / 1000, truncated (decimal_text.cpp).
    int32_t to_int_thousandths() const;
    // The decimal number text plus one; unchanged when the carry meets a non-digit (decimal_text.cpp).
    str increment_decimal() const;
    // Well-formed UTF-8 throughout; true for the empty text (utf8.cpp).
    bool is_valid_utf8() const;

    // Formatting bodies (format.cpp).
    void format(const char* format_text, int count, const format_arg* slots);
    void format_list(const str& format_text, const std::vector<format_arg>& slots);

    // Allocator over the string pools (str_pool.cpp).
    static void* malloc(size_t n);
    static void free(void* p);
    static void* realloc(void* p, size_t n);
    static size_t block_size(const void* p);
    static str get_meminfo();

private:
    friend void compress_survivor(str& survivor);

    // The first text byte; a static zero byte without buffer.  A block's
    // text follows its 32-byte header (str_pool.h).
    const uint8_t* bytes() const {
        return buffer_ ? reinterpret_cast<const uint8_t*>(buffer_) + 32 + start_ : no_text;
    }
    // Points to one zero byte.
    static const uint8_t* const no_text;
    void construct(const void* bytes, int len);
    // One more user of buffer_; buffer_ is not null.
    void share();
    // As share, or a private copy of a short text once the threads run
    // (copying it costs less than two threads writing one buffer's count).
    // Inline, so that a caller that has just set the fields passes them in
    // registers instead of the callee reading them back.
    void share_or_copy() { share_or_copy_fields(buffer_, start_, end_); }
    void share_or_copy_fields(cstring* buffer, int32_t start, int32_t end);
    // The private copy of share_or_copy when the thread's list is empty.
    void copy_to_own_block();
    str slice(int start, int length, bool may_copy) const;
    // This string lets go of buffer_ (not null); the fields are left as they are.
    void release() { release_block(buffer_); }
    void release_block(cstring* b);
    bool alone() const;
    void take_private_buffer(int capacity, int keep);
    bool fits_in_place(int n) const;
    void append_growing(const char* bytes, int n);

    cstring* buffer_;
    int32_t start_;
    int32_t end_;
};

static_assert(sizeof(str) == 16, "str is a 16-byte value");

constexpr int str_private_copy_limit = 224;

// A name and value pair, and the ordered list of them used for parameters.
struct str_pair {
    str name;
    str value;
};
using str_pair_list = std::vector<str_pair>;

bool char_in_set(char byte, const str& set);

// Byte-wise arithmetic on byte strings (addresses and masks).
str str_and(const str& a, const str& b);
str str_or(const str& a, const str& b);
str str_xor(const str& a, const str& b);
str str_not(const str& a);

// The readings of str::to_int and str::to_unsigned on bytes that are not a
// str: blanks and tabs, a sign, digits up to the first other byte.
int32_t view_to_int(std::string_view v);
uint32_t view_to_unsigned(std::string_view v);
// str::is_integer on such bytes.
bool view_is_integer(std::string_view v);

// Header blocks: lines of a name, a separator byte and a value.
str header_line(const str& text, const str& name, const str& alternative, char separator, const str& trim);
str header_value(const str& text, const str& name, char separator, const str& trim);
str header_value(const str& text, const str& name, const str& alternative, char separator, const str& trim);
// The same for names and trim set that are no str (a literal costs no block).
str header_value(const str& text, std::string_view name, std::string_view alternative, char separator,
                 std::string_view trim);
str set_header(const str& text, const str& name, const str& value, char separator, const str& between);
str set_header(const str& text, const str& name, const str& alternative, const str& value, char separator,
               const str& between);

// The shared constant strings, built before other static initialisers and
// never destroyed.
extern const str& empty_str;
extern const str& whitespace_str;  // blank, tab, CR, LF
extern const str& crlf_str;
extern const str& blank_str;
extern const str& comma_blank_str;
extern const str& lf_str;
extern const str& true_str;
extern const str& false_str;
extern const str& nul_str;  // one zero byte
extern const str& byte01_str;
extern const str& byteff_str;
extern const str& backslash_str;
extern const str& slash_str;
extern const str& dot_str;
extern const str& dotdot_str;

// Applies the `thread_level` word "str" to the string lock.
void set_string_lock_level(unsigned level);
