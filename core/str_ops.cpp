// Operations on the text of a str: substrings, search, fields, lines,
// header blocks, numbers, trimming, replacement and byte arithmetic.
// Results that are pieces of the source share its buffer.
#include <cstdio>
#include <cstring>

#include "core/ascii_text.h"
#include "core/str.h"
#include "core/text_case.h"

namespace {
inline bool is_break(int c) { return c == '\r' || c == '\n'; }
inline bool is_blank_or_tab(int c) { return c == ' ' || c == '\t'; }
}  // namespace

bool char_in_set(char byte, const str& set) { return set.contains_char(byte); }

// One result object on every path, so it is built in the caller's place:
// a substring costs one count increment (or, for a short one once the
// threads run and `may_copy` allows it, a private copy) and no move.
str str::slice(int start, int length, bool may_copy) const {
    str r;
    if (start < 0) {
        length += start;
        start = 0;
    }
    int len = this->length();
    if (start > len || length <= 0) return r;
    if (length > len - start) length = len - start;
    r.buffer_ = buffer_;
    r.start_ = start_ + start;
    r.end_ = r.start_ + length;
    if (buffer_) {
        if (may_copy)
            r.share_or_copy();
        else
            r.share();
    }
    return r;
}

str str::substr(int start, int length) const { return slice(start, length, true); }

str str::substr_shared(int start, int length) const { return slice(start, length, false); }

str str::mid(int start) const {
    if (start < 0) start = 0;
    if (start >= length()) return str();
    return substr(start, length() - start);
}

str str::right(int n) const {
    if (n < 0) return str();
    if (n >= length()) return *this;
    return substr(length() - n, n);
}

int str::find(const str& needle) const {
    if (empty()) return -1;
    if (needle.empty()) return 0;
    size_t p = view().find(needle.view());
    return p == std::string_view::npos ? -1 : static_cast<int>(p);
}

int str::find_last(const str& needle) const {
    if (empty()) return -1;
    if (needle.empty()) return 0;
    size_t p = view().rfind(needle.view());
    return p == std::string_view::npos ? -1 : static_cast<int>(p);
}

int str::find_char(char byte) const {
    if (empty()) return -1;
    const void* p = memchr(bytes(), byte, static_cast<size_t>(length()));
    return p ? static_cast<int>(static_cast<const uint8_t*>(p) - bytes()) : -1;
}

namespace {
// Start of field n (separators skipped, a run counting as one), or -1.
template <class IsSep>
int field_begin(std::string_view v, int n, IsSep is_sep) {
    size_t i = 0;
    for (;;) {
        while (i < v.size() && is_sep(v[i])) ++i;
        if (i >= v.size()) return -1;
        if (n == 0) return static_cast<int>(i);
        while (i < v.size() && !is_sep(v[i])) ++i;
        --n;
    }
}

// Start of field n for a single separator byte: as field_begin, with the
// runs between separators skipped by memchr.
int field_begin_at_byte(std::string_view v, int n, char separator) {
    size_t i = 0;
    for (;;) {
        while (i < v.size() && v[i] == separator) ++i;
        if (i >= v.size()) return -1;
        if (n == 0) return static_cast<int>(i);
        const void* next = memchr(v.data() + i, separator, v.size() - i);
        if (!next) return -1;
        i = static_cast<size_t>(static_cast<const char*>(next) - v.data());
        --n;
    }
}
}  // namespace

str str::field(int n, char separator) const {
    std::string_view v = view();
    int b = field_begin_at_byte(v, n, separator);
    if (b < 0) return str();
    int e = b;
    int len = length();
    while (e < len && v[e] != separator && !is_break(v[e])) ++e;
    return substr(b, e - b);
}

str str::from_field(int n, char separator) const {
    int b = field_begin(view(), n, [separator](char c) { return c == separator; });
    return b < 0 ? str() : mid(b);
}

str str::field_of_set(int n, const str& separators) const {
    std::string_view v = view();
    auto is_sep = [&separators](char c) { return separators.contains_char(c); };
    int b = field_begin(v, n, is_sep);
    if (b < 0) return str();
    int e = b;
    int len = length();
    while (e < len && !is_sep(v[e])) ++e;
    return substr(b, e - b);
}

str str::from_field_of_set(int n, const str& separators) const {
    int b = field_begin(view(), n, [&separators](char c) { return separators.contains_char(c); });
    return b < 0 ? str() : mid(b);
}

// Position after the n-th line break.  A break is complete only when the
// byte after it is seen, so a break at the very end yields the end.
int str::line_start(int n, bool fold_lines) const {
    if (n <= 0) return 0;
    std::string_view v = view();
    int len = length();
    int i = 0;
    int found = 0;
    while (i < len) {
        int c = v[i];
        if (!is_break(c)) {
            ++i;
            continue;
        }
        int next = i + 1;
        // CR LF and LF CR count once.
        if (next < len && is_break(v[next]) && v[next] != c) ++next;
        if (next >= len) return len;
        bool two_byte = next - i == 2;
        if (fold_lines && two_byte && v[i] == '\r' && is_blank_or_tab(v[next])) {
            i = next;  // a folded header line continues
            continue;
        }
        if (++found == n) return next;
        i = next;
    }
    return len;
}

int str::line_end(int n, bool fold_lines) const {
    int e = line_start(n + 1, fold_lines);
    std::string_view v = view();
    while (e > 0 && is_break(v[e - 1])) --e;
    return e;
}

str str::line(int n) const {
    int b = line_start(n, false);
    if (n > 0 && b >= length()) return str();
    int e = line_end(n, false);
    return e > b ? substr(b, e - b) : str();
}

str str::take_line() {
    if (empty()) return str();
    int next = line_start(1, false);
    if (next >= length()) {
        int e = length();
        std::string_view v = view();
        while (e > 0 && is_break(v[e - 1])) --e;
        str r = left(e);
        clear();
        return r;
    }
    int e = next;
    std::string_view v = view();
    // Back over the one break that ends line 0.
    --e;
    if (e > 0 && is_break(v[e - 1]) && v[e - 1] != v[e]) --e;
    str r = left(e);
    *this = mid(next);
    return r;
}

namespace {
struct line_span {
    int begin, end, next;  // end excludes the final break; next is the next line's start
};

// The lines of a header block with continuation lines folded in.
template <class F>
void for_each_folded_line(const str& text, F f) {
    int len = text.length();
    int begin = 0;
    std::string_view v = text.view();
    while (begin < len) {
        // Find the end of this folded line.
        int i = begin;
        int end = len, next = len;
        while (i < len) {
            int c = v[i];
            if (!is_break(c)) {
                ++i;
                continue;
            }
            int after = i + 1;
            if (after < len && is_break(v[after]) && v[after] != c) ++after;
            if (after - i == 2 && v[i] == '\r' && after < len && is_blank_or_tab(v[after])) {
                i = after;
                continue;
            }
            end = i;
            next = after;
            break;
        }
        if (!f(line_span{begin, end, next})) return;
        begin = next;
    }
}

// A line's name as `field(0, separator).trim_set(trim)` gives it, read in
// place: a request's head is searched for one header after another, and a
// copy of every line it passes cost more than the search.
std::string_view line_key(std::string_view line, char separator, std::string_view trim) {
    size_t b = 0;
    while (b < line.size() && line[b] == separator) ++b;
    size_t e = b;
    while (e < line.size() && line[e] != separator && !is_break(line[e])) ++e;
    std::string_view key = line.substr(b, e - b);
    while (!key.empty() && trim.find(key.front()) != std::string_view::npos) key.remove_prefix(1);
    while (!key.empty() && trim.find(key.back()) != std::string_view::npos) key.remove_suffix(1);
    return key;
}
}  // namespace

namespace {
bool key_is(std::string_view key, std::string_view name, std::string_view alternative) {
    return ascii_equal_nocase(key, name) || (!alternative.empty() && ascii_equal_nocase(key, alternative));
}

// The lines of the header block searched last on this thread, each with
// its name: an HTTP request's head is searched for a dozen headers by the
// stages that serve it, and reading every line's name once instead of per
// search takes most of their cost.  The block is kept as a copy of its
// bytes, so that a later search of equal bytes (the same head, or a copy of
// it) is answered from the lines whatever string holds it.
constexpr int memo_bytes = 4096;
constexpr int memo_lines = 64;
constexpr int memo_trim_bytes = 8;

struct memo_line {
    int key_begin, key_length;
    line_span span;
};

struct header_memo {
    int length = -1;  // -1: nothing kept
    char separator = 0;
    int trim_length = 0;
    int lines = 0;
    char trim[memo_trim_bytes];
    char text[memo_bytes];
    memo_line line[memo_lines];

    bool holds(std::string_view v, char sep, std::string_view t) const {
        return length == static_cast<int>(v.size()) && separator == sep && trim_length == static_cast<int>(t.size()) &&
               std::memcmp(trim, t.data(), t.size()) == 0 && std::memcmp(text, v.data(), v.size()) == 0;
    }

    // False when the block has more lines than are kept.
    bool read(const str& block, char sep, std::string_view t) {
        const std::string_view v = block.view();
        length = -1;
        lines = 0;
        bool fits = true;
        for_each_folded_line(block, [&](const line_span& l) {
            if (lines == memo_lines) {
                fits = false;
                return false;
            }
            const std::string_view key = line_key(v.substr(l.begin, l.end - l.begin), sep, t);
            line[lines++] = memo_line{static_cast<int>(key.data() - v.data()), static_cast<int>(key.size()), l};
            return true;
        });
        if (!fits) return false;
        std::memcpy(text, v.data(), v.size());
        std::memcpy(trim, t.data(), t.size());
        length = static_cast<int>(v.size());
        separator = sep;
        trim_length = static_cast<int>(t.size());
        return true;
    }
};

// Trivially destructible, so a thread's copy needs no exit handler.
thread_local header_memo memo;

// The first line whose name is `name` or `alternative` (ASCII case
// ignored), begin -1 for none.
line_span find_header_line(const str& text, std::string_view name, std::string_view alternative, char separator,
                           std::string_view trim) {
    line_span found{-1, -1, -1};
    const std::string_view v = text.view();
    if (v.size() <= memo_bytes && trim.size() <= memo_trim_bytes &&
        (memo.holds(v, separator, trim) || memo.read(text, separator, trim))) {
        for (int i = 0; i < memo.lines; ++i) {
            const memo_line& l = memo.line[i];
            if (key_is(v.substr(static_cast<size_t>(l.key_begin), static_cast<size_t>(l.key_length)), name,
                       alternative))
                return l.span;
        }
        return found;
    }
    for_each_folded_line(text, [&](const line_span& l) {
        if (key_is(line_key(v.substr(l.begin, l.end - l.begin), separator, trim), name, alternative)) {
            found = l;
            return false;
        }
        return true;
    });
    return found;
}

bool in_set(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }
}  // namespace

str header_line(const str& text, const str& name, const str& alternative, char separator, const str& trim) {
    line_span l = find_header_line(text, name.view(), alternative.view(), separator, trim.view());
    return l.begin < 0 ? str() : text.substr(l.begin, l.end - l.begin);
}

// What `line.mid(line.field(0, separator).length() + 1).trim_set(trim)`
// gives, as one substring of the text: the lookups of every request's head
// made four strings each before.
str header_value(const str& text, std::string_view name, std::string_view alternative, char separator,
                 std::string_view trim) {
    line_span l = find_header_line(text, name, alternative, separator, trim);
    if (l.begin < 0) return str();
    const std::string_view line = text.view().substr(l.begin, l.end - l.begin);
    size_t b = 0;
    while (b < line.size() && line[b] == separator) ++b;
    size_t e = b;
    while (e < line.size() && line[e] != separator && !is_break(line[e])) ++e;
    size_t from = e - b + 1;
    size_t to = line.size();
    if (from >= to) return str();
    while (from < to && in_set(trim, line[from])) ++from;
    while (to > from && in_set(trim, line[to - 1])) --to;
    return text.substr(l.begin + static_cast<int>(from), static_cast<int>(to - from));
}

str header_value(const str& text, const str& name, const str& alternative, char separator, const str& trim) {
    return header_value(text, name.view(), alternative.view(), separator, trim.view());
}

str header_value(const str& text, const str& name, char separator, const str& trim) {
    return header_value(text, name.view(), std::string_view(), separator, trim.view());
}

str set_header(const str& text, const str& name, const str& alternative, const str& value, char separator,
               const str& between) {
    str result;
    bool done = false;
    auto line_text = [&](const str& written_name) {
        str l(written_name);
        l += separator;
        l += between;
        l += value;
        l += crlf_str;
        return l;
    };
    for_each_folded_line(text, [&](const line_span& l) {
        if (l.end == l.begin) {  // the empty line ends the header block
            result = text.left(l.begin);
            result += line_text(name);
            result += text.mid(l.begin);
            done = true;
            return false;
        }
        str line = text.substr(l.begin, l.end - l.begin);
        str key = line.field(0, separator);
        if (key.equals_nocase(name) || (!alternative.empty() && key.equals_nocase(alternative))) {
            result = text.left(l.begin);
            result += line_text(key);
            result += text.mid(l.next);
            done = true;
            return false;
        }
        return true;
    });
    if (!done) {
        result = text;
        result += line_text(name);
    }
    return result;
}

str set_header(const str& text, const str& name, const str& value, char separator, const str& between) {
    return set_header(text, name, str(), value, separator, between);
}

namespace {
template <class T>
T parse_signed(std::string_view v) {
    size_t i = 0;
    while (i < v.size() && is_blank_or_tab(v[i])) ++i;
    if (i < v.size() && v[i] == '+') ++i;
    bool negative = false;
    if (i < v.size() && v[i] == '-') {
        negative = true;
        ++i;
    }
    using U = std::make_unsigned_t<T>;
    U value = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9')
        value = static_cast<U>(value * 10 + static_cast<U>(v[i++] - '0'));
    return static_cast<T>(negative ? U{0} - value : value);
}
}  // namespace

int32_t view_to_int(std::string_view v) { return parse_signed<int32_t>(v); }

uint32_t view_to_unsigned(std::string_view v) {
    size_t i = 0;
    while (i < v.size() && is_blank_or_tab(v[i])) ++i;
    if (i < v.size() && v[i] == '+') ++i;
    uint32_t value = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') value = value * 10 + static_cast<uint32_t>(v[i++] - '0');
    return value;
}

int32_t str::to_int() const { return view_to_int(view()); }
int64_t str::to_int64() const { return parse_signed<int64_t>(view()); }
uint32_t str::to_unsigned() const { return view_to_unsigned(view()); }

double str::to_double() const {
    if (empty()) return 0;
    str text(*this);
    text += nul_str;
    double d = 0;
    if (sscanf(text.c_str(), "%lf", &d) != 1) return 0;
    return d;
}

namespace {
bool numeric_text(std::string_view v, bool allow_point) {
    size_t i = 0;
    while (i < v.size() && is_blank_or_tab(v[i])) ++i;
    bool digits = false, point = false, minus = false;
    if (!allow_point && i < v.size() && v[i] == '-') {
        minus = true;
        ++i;
    }
    for (; i < v.size(); ++i) {
        char c = v[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (allow_point && c == '.' && !point) {
            point = true;
        } else if (allow_point && c == '-' && !digits && !minus) {
            minus = true;
        } else {
            break;
        }
    }
    (void)minus;
    while (i < v.size() && is_blank_or_tab(v[i])) ++i;
    return digits && i == v.size();
}
}  // namespace

bool view_is_integer(std::string_view v) { return numeric_text(v, false); }
bool str::is_integer() const { return numeric_text(view(), false); }
bool str::is_number() const { return numeric_text(view(), true); }

str str::trim_left(char byte) const {
    if (empty()) return *this;
    std::string_view v = view();
    size_t i = 0;
    while (i < v.size() && v[i] == byte) ++i;
    return mid(static_cast<int>(i));
}

str str::trim_right(char byte) const {
    if (empty()) return *this;
    std::string_view v = view();
    size_t e = v.size();
    while (e > 0 && v[e - 1] == byte) --e;
    return left(static_cast<int>(e));
}

str str::trim(char byte) const { return trim_left(byte).trim_right(byte); }

str str::trim_left_set(const str& set) const {
    if (empty() || set.empty()) return *this;
    std::string_view v = view();
    size_t i = 0;
    while (i < v.size() && set.contains_char(v[i])) ++i;
    return mid(static_cast<int>(i));
}

str str::trim_right_set(const str& set) const {
    if (empty() || set.empty()) return *this;
    std::string_view v = view();
    size_t e = v.size();
    while (e > 0 && set.contains_char(v[e - 1])) --e;
    return left(static_cast<int>(e));
}

str str::trim_set(const str& set) const {
    if (empty() || set.empty()) return *this;
    std::string_view v = view();
    size_t b = 0, e = v.size();
    while (b < e && set.contains_char(v[b])) ++b;
    while (e > b && set.contains_char(v[e - 1])) --e;
    return b == 0 && e == v.size() ? *this : substr(static_cast<int>(b), static_cast<int>(e - b));
}

str str::replace_all(const str& from, const str& to) const {
    if (from.empty()) return *this;
    std::string_view v = view(), f = from.view();
    size_t p = v.find(f);
    if (p == std::string_view::npos) return *this;
    str out;
    size_t i = 0;
    while (p != std::string_view::npos) {
        out.append(v.data() + i, static_cast<int>(p - i));
        out += to;
        i = p + f.size();
        p = v.find(f, i);
    }
    out.append(v.data() + i, static_cast<int>(v.size() - i));
    return out;
}

str str::to_lower() const { return empty() ? str() : utf8_to_lower(*this); }
str str::to_upper() const { return empty() ? str() : utf8_to_upper(*this); }

void str::xor_with(uint8_t value, int n) {
    writable(0);
    if (length() < n) {
        int old = length();
        writable(n - old);
        memset(c_str_writable() + old, 0, static_cast<size_t>(n - old));
    }
    char* p = c_str_writable();
    for (int i = 0; i < n; ++i) p[i] = static_cast<char>(p[i] ^ value);
}

namespace {
template <class Op>
str bytewise(const str& a, const str& b, Op op) {
    int la = a.length(), lb = b.length();
    int n = la > lb ? la : lb;
    if (n == 0) return str();
    str r(static_cast<unsigned char>(0), n);
    char* o = r.c_str_writable();
    int m = la < lb ? la : lb;
    for (int i = 0; i < m; ++i)
        o[i] = static_cast<char>(op(static_cast<uint8_t>(a.at(i)), static_cast<uint8_t>(b.at(i))));
    return r;
}
}  // namespace

str str_and(const str& a, const str& b) {
    return bytewise(a, b, [](uint8_t x, uint8_t y) { return x & y; });
}
str str_or(const str& a, const str& b) {
    return bytewise(a, b, [](uint8_t x, uint8_t y) { return x | y; });
}
str str_xor(const str& a, const str& b) {
    return bytewise(a, b, [](uint8_t x, uint8_t y) { return x ^ y; });
}

str str_not(const str& a) {
    int n = a.length();
    if (n == 0) return str();
    str r(nullptr, n);
    char* o = r.c_str_writable();
    for (int i = 0; i < n; ++i) o[i] = a.at(i) == 0 ? 1 : 0;
    return r;
}
