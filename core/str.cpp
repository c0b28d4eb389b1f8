// Construction, sharing and growth of str.
#include "core/str.h"

#include <cstdio>
#include <cstdlib>

#include "core/no_destroy.h"
#include "core/str_pool.h"

namespace {

// Decimal text with a minimum digit count.  `first_position` is the number of
// digit positions of the type (10, 19 or 20).
void write_decimal(str& out, bool negative, uint64_t magnitude, int min_digits, int first_position) {
    char buf[24];
    int n = 0;
    if (negative) {
        buf[n++] = '-';
        --min_digits;
    }
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (min_digits <= first_position)
        for (int i = count; i < min_digits; ++i) buf[n++] = '0';
    while (count > 0) buf[n++] = digits[--count];
    out = str(buf, n);
}
}  // namespace

void set_string_lock_level(unsigned level) { string_lock.set_level(level); }

namespace {
const uint8_t no_text_byte = 0;
}  // namespace

const uint8_t* const str::no_text = &no_text_byte;

void str::construct(const void* bytes, int len) {
    if (len <= 0) return;
    buffer_ = get_cstring_static(len, this);
    start_ = 0;
    end_ = len;
    if (bytes) memcpy(buffer_->text(), bytes, static_cast<size_t>(len));
}

bool str::alone() const { return buffer_->refs.load(std::memory_order_acquire) == 1; }

// Takes the place of `other`.
str::str(str&& other) noexcept : buffer_(other.buffer_), start_(other.start_), end_(other.end_) {
    if (!buffer_) return;
    str* from = &other;
    buffer_->owner.compare_exchange_strong(from, this, std::memory_order_relaxed);
    other.buffer_ = nullptr;
    other.start_ = other.end_ = 0;
}

str::str(int value, int min_digits) : str() {
    write_decimal(*this, value < 0, value < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value))
                                               : static_cast<uint64_t>(value),
                  min_digits, 10);
}

str::str(long value, int min_digits) : str() {
    write_decimal(*this, value < 0, value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value),
                  min_digits, 19);
}

str::str(unsigned value, int min_digits) : str() { write_decimal(*this, false, value, min_digits, 10); }

str::str(unsigned long value, int min_digits) : str() { write_decimal(*this, false, value, min_digits, 20); }

str::str(const double& value) : str() {
    char buf[32];
    int n = snprintf(buf, sizeof buf, "%lf", value);
    if (n < 0) return;
    if (n > 31) n = 31;
    while (n > 0 && buf[n - 1] == '0') --n;
    if (n > 0 && buf[n - 1] == '.') --n;
    construct(buf, n);
}

str::str(unsigned char byte, int count) : str() {
    if (count <= 0) return;
    construct(nullptr, count);
    memset(buffer_->text(), byte, static_cast<size_t>(count));
}

str::str(char byte, int count) : str(static_cast<unsigned char>(byte), count) {}

str::str(char a, char b) : str() {
    const char t[] = {a, b};
    construct(t, 2);
}

str::str(char a, char b, char c) : str() {
    const char t[] = {a, b, c};
    construct(t, 3);
}

str::str(char a, char b, char c, char d) : str() {
    const char t[] = {a, b, c, d};
    construct(t, 4);
}

str& str::operator=(const str& other) {
    if (buffer_ != other.buffer_) {
        // Letting go first never touches `other`: only the users of this
        // string's own block can be moved by it.
        if (buffer_) release();
        buffer_ = other.buffer_;
        start_ = other.start_;
        end_ = other.end_;
        if (buffer_) share_or_copy();
        return *this;
    }
    start_ = other.start_;
    end_ = other.end_;
    return *this;
}

str& str::operator=(str&& other) noexcept {
    if (this == &other) return *this;
    // Letting go first: when both share a block, `other` may be the survivor
    // that this moves, so its fields are read afterwards.
    if (buffer_) release();
    buffer_ = other.buffer_;
    start_ = other.start_;
    end_ = other.end_;
    if (buffer_) {
        str* from = &other;
        buffer_->owner.compare_exchange_strong(from, this, std::memory_order_relaxed);
    }
    other.buffer_ = nullptr;
    other.start_ = other.end_ = 0;
    return *this;
}

str& str::operator=(const char* text) {
    if (text && *text)
        *this = str(text);
    else
        cleanup();
    return *this;
}

// Moves the text (its first `keep` bytes) into a new private block that holds
// `capacity` bytes; start becomes 0.
void str::take_private_buffer(int capacity, int keep) {
    cstring* fresh = get_cstring_static(capacity, this);
    if (keep > 0) memcpy(fresh->text(), buffer_->text() + start_, static_cast<size_t>(keep));
    release();
    buffer_ = fresh;
    start_ = 0;
}

void str::writable(int n) {
    if (n < 0) {
        fprintf(stderr, "str::writable: negative count %d\n", n);
        abort();
    }
    if (!buffer_) {
        if (n > 0) {
            buffer_ = get_cstring_static(n, this);
            start_ = 0;
            end_ = n;
        }
        return;
    }
    if (alone() && static_cast<int64_t>(buffer_->capacity) >= static_cast<int64_t>(end_) + n) {
        end_ += n;
        return;
    }
    int len = length();
    take_private_buffer(len + n, len);
    end_ = len + n;
}

void str::reserve(int n) {
    if (!buffer_) {
        if (n > 0) {
            buffer_ = get_cstring_static(n, this);
            start_ = end_ = 0;
        }
        return;
    }
    if (alone() && buffer_->capacity >= n) return;
    int len = length();
    take_private_buffer(n > len ? n : len, len);
    end_ = len;
}

void str::set_at(int i, uint8_t byte) {
    if (i < 0) return;
    int len = length();
    if (i < len) {
        writable(0);
    } else {
        writable(i + 1 - len);
        memset(buffer_->text() + start_ + len, 0, static_cast<size_t>(i - len));
    }
    buffer_->text()[start_ + i] = byte;
}

const char* str::c_str() const {
    if (!buffer_) return reinterpret_cast<const char*>(&no_text_byte);
    if (!(buffer_->flags.load(std::memory_order_relaxed) & block_handed_out))
        buffer_->flags.fetch_or(block_handed_out, std::memory_order_relaxed);
    return reinterpret_cast<const char*>(buffer_->text() + start_);
}

char* str::c_str_writable() {
    writable(0);
    return const_cast<char*>(c_str());
}

const uint16_t* str::data16() const { return reinterpret_cast<const uint16_t*>(c_str()); }

int str::buffer_size() const { return buffer_ ? buffer_->capacity : 0; }

int str::count_references() const { return buffer_ ? buffer_->refs.load(std::memory_order_acquire) : 1; }

int str::count_references(int& lowest_start, int& highest_end) const {
    lowest_start = start_;
    highest_end = end_;
    return count_references();
}

// True when n more bytes fit behind the text of a private buffer: the
// common case of building a text, which needs no lock.
inline bool str::fits_in_place(int n) const {
    return buffer_ && alone() && static_cast<int64_t>(buffer_->capacity) - end_ >= n;
}

void str::append(const char* bytes, int n) {
    if (n <= 0) return;
    if (fits_in_place(n)) {
        memmove(buffer_->text() + end_, bytes, static_cast<size_t>(n));
        end_ += n;
        return;
    }
    append_growing(bytes, n);
}

// Kept out of line so that the in-place append above stays small.
__attribute__((noinline)) void str::append_growing(const char* bytes, int n) {
    auto at = reinterpret_cast<uintptr_t>(bytes);
    if (buffer_ && at >= reinterpret_cast<uintptr_t>(buffer_->text()) &&
        at < reinterpret_cast<uintptr_t>(buffer_->text()) + static_cast<uint32_t>(buffer_->capacity)) {
        // The bytes lie in this string's own block (its text, or a copy or
        // substring of it): growth may release or compress that block before
        // they are copied, so take them out first.
        str source(bytes, n);
        append(reinterpret_cast<const char*>(source.bytes()), n);
        return;
    }
    int len = length();
    writable(n);
    memmove(buffer_->text() + start_ + len, bytes, static_cast<size_t>(n));
}

void str::append(char byte) {
    if (fits_in_place(1))
        ++end_;
    else
        writable(1);
    buffer_->text()[end_ - 1] = static_cast<uint8_t>(byte);
}

str& str::operator+=(const str& other) {
    // append copies the bytes out first when `other` shares this block.
    if (!other.empty()) append(reinterpret_cast<const char*>(other.bytes()), other.length());
    return *this;
}

str operator+(const str& a, const str& b) {
    int total = a.length() + b.length();
    if (total == 0) return str();
    str r(nullptr, total);
    uint8_t* out = r.buffer_->text();  // not handed out: compress may move it
    memcpy(out, a.bytes(), static_cast<size_t>(a.length()));
    memcpy(out + a.length(), b.bytes(), static_cast<size_t>(b.length()));
    return r;
}

bool str::equals(const str& other) const {
    int len = length();
    return len == other.length() && (len == 0 || memcmp(bytes(), other.bytes(), static_cast<size_t>(len)) == 0);
}

namespace {
inline uint8_t fold(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

bool equal_nocase(const uint8_t* a, const uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}
}  // namespace

bool str::equals_nocase(const str& other) const {
    return length() == other.length() && equal_nocase(bytes(), other.bytes(), static_cast<size_t>(length()));
}

bool str::equals_nocase(const char* text) const {
    size_t n = text ? strlen(text) : 0;
    return static_cast<size_t>(length()) == n &&
           equal_nocase(bytes(), reinterpret_cast<const uint8_t*>(text ? text : ""), n);
}

bool str::operator<(const str& other) const {
    int a = length(), b = other.length();
    int n = a < b ? a : b;
    int c = n == 0 ? 0 : memcmp(bytes(), other.bytes(), static_cast<size_t>(n));
    return c != 0 ? c < 0 : a < b;
}

// The constants are built with the highest priority, before any other static
// initialiser of the program can use them, and never destroyed.
namespace {
struct str_constants {
    str empty;
    str whitespace{" \t\r\n"};
    str crlf{"\r\n"};
    str blank{" "};
    str comma_blank{", "};
    str lf{"\n"};
    str true_text{"true"};
    str false_text{"false"};
    str nul{"", 1};
    str byte01{'\x01', 1};
    str byteff{'\xff', 1};
    str backslash{"\\"};
    str slash{"/"};
    str dot{"."};
    str dotdot{".."};
};
__attribute__((init_priority(101))) no_destroy<str_constants> constants;
}  // namespace

const str& empty_str = constants.value.empty;
const str& whitespace_str = constants.value.whitespace;
const str& crlf_str = constants.value.crlf;
const str& blank_str = constants.value.blank;
const str& comma_blank_str = constants.value.comma_blank;
const str& lf_str = constants.value.lf;
const str& true_str = constants.value.true_text;
const str& false_str = constants.value.false_text;
const str& nul_str = constants.value.nul;
const str& byte01_str = constants.value.byte01;
const str& byteff_str = constants.value.byteff;
const str& backslash_str = constants.value.backslash;
const str& slash_str = constants.value.slash;
const str& dot_str = constants.value.dot;
const str& dotdot_str = constants.value.dotdot;
