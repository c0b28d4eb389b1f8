// The tokeniser runs lazily ahead of the parser: the parser looks at the
// front token and takes it or leaves it for the enclosing container, which is
// the same as tokenising the whole text first and consuming a token list from
// its front.  Strings without escapes share the input's buffer.
#include "core/json.h"

#include <charconv>
#include <new>
#include <cmath>
#include <string_view>

#include "core/encoding.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/log.h"

namespace {

using view = std::string_view;

// Holds offsets into the source, not text, so a token costs no allocation; it means something only
// together with the tokenizer that made it. The range is half-open: in ["a"] the string token is 1
// to 4.
struct token {
    bool is_string = false;
    size_t begin = 0;  // bytes of a bare token, or a string literal with both quotes
    size_t end = 0;
};

void append_unit(str& out, unsigned unit) {
    if (unit < 0x80) {
        out += static_cast<char>(unit);
    } else if (unit < 0x800) {
        const char b[2] = {static_cast<char>(0xC0 | unit >> 6), static_cast<char>(0x80 | (unit & 0x3F))};
        out.append(b, 2);
    } else {
        const char b[3] = {static_cast<char>(0xE0 | unit >> 12), static_cast<char>(0x80 | (unit >> 6 & 0x3F)),
                           static_cast<char>(0x80 | (unit & 0x3F))};
        out.append(b, 3);
    }
}

// The decoded text of the string literal source[b..e) (quotes included).
str json_unquote(const str& source, size_t b, size_t e) {
    view v = source.view().substr(b, e - b);
    // The tokenizer passes literals that open and close with the same quote; anything else gives
    // an empty text here rather than a wrong slice.
    if (v.size() < 2 || v.front() != v.back()) return str();
    size_t close = v.size() - 1;
    view inner = v.substr(1, close - 1);
    // Without a backslash the decoded text equals the source bytes, so the result can be a slice
    // of the source's buffer; one backslash is enough to need the copy built below.
    if (inner.find('\\') == view::npos)
        return source.substr_shared(static_cast<int>(b + 1), static_cast<int>(inner.size()));
    str out;
    out.reserve(static_cast<int>(inner.size()));
    size_t n = inner.size();
    for (size_t p = 0; p < n; ++p) {
        char c = inner[p];
        if (c != '\\') {
            out += c;
            continue;
        }
        // Each row needs all its bytes before the closing quote.
        auto room = [&](size_t k) { return p + k < n; };
        char x = room(1) ? inner[p + 1] : 0;
        int simple = -1;
        switch (x) {
            case 'b':
                simple = 8;
                break;
            case 'f':
                simple = 12;
                break;
            case 'n':
                simple = 10;
                break;
            case 'O':
                simple = 0;
                break;
            case 'r':
                simple = 13;
                break;
            case 't':
                simple = 9;
                break;
            case 'v':
                simple = 11;
                break;
            case '\'':
                simple = '\'';
                break;
            case '"':
                simple = '"';
                break;
            case '\\':
                simple = '\\';
                break;
            default:
                break;
        }
        if (room(1) && simple >= 0) {
            out += static_cast<char>(simple);
            // Here and in the branches below p moves past the bytes after the backslash only; the
            // loop's own ++p accounts for the backslash itself.
            p += 1;
        } else if (x == 'x' && room(3)) {
            out += static_cast<char>(hex_digit_value(static_cast<uint8_t>(inner[p + 2])) << 4 |
                                     hex_digit_value(static_cast<uint8_t>(inner[p + 3])));
            p += 3;
        } else if (room(3) && x >= '0' && x <= '9') {
            // Three digits are read in base 8 into one byte: \101 gives 1*64 + 0*8 + 1 = 65, the
            // letter A.
            int d1 = x - '0', d2 = inner[p + 2] - '0', d3 = inner[p + 3] - '0';
            out += static_cast<char>(static_cast<uint8_t>(d1 * 64 + d2 * 8 + d3));
            p += 3;
        } else if (x == 'u' && room(5)) {
            unsigned unit = 0;
            for (size_t k = 2; k <= 5; ++k)
                unit = unit << 4 | static_cast<unsigned>(hex_digit_value(static_cast<uint8_t>(inner[p + k])));
            append_unit(out, unit);
            p += 5;
        }
        // Any other escape contributes nothing; the byte after it is then
        // copied as an ordinary byte by the next round.
    }
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One token of lookahead over the source. read() moves i past a token as it stores it in front,
// and have says whether front is still unconsumed. The source is held by reference and t views its
// bytes, so the str has to outlive the tokenizer and stay unchanged meanwhile.
struct tokenizer {
    const str& source;
    view t;
    size_t i = 0;
    bool ended = false;
    bool have = false;
    token front;

    explicit tokenizer(const str& s) : source(s), t(s.view()) {}

    // The front token; false when the text holds no further token.
    bool peek(token& out) {
        // Reads only when no token is pending, so repeated peeks give the same token until pop().
        // The parser relies on this when it leaves a token for the enclosing container.
        if (!have && !read()) return false;
        out = front;
        return true;
    }
    // Clearing the flag is enough, because read() has already moved i behind the token.
    void pop() { have = false; }

    bool read() {
        // Needed after an unterminated string, which leaves i at its opening quote: without the
        // flag each further peek would scan the rest of the text again.
        if (ended) return false;
        while (i < t.size()) {
            char c = t[i];
            if (c == '"' || c == '\'') {
                size_t k = i + 1;
                while (k < t.size() && t[k] != c) k += t[k] == '\\' ? 2 : 1;
                // The test is >= because a backslash as the last byte steps k by two, one beyond
                // the end.
                if (k >= t.size()) break;  // unterminated: nothing from here on
                front = token{true, i, k + 1};
                i = k + 1;
                return have = true;
            }
            if ((c >= '0' && c <= '9') || c == '-') {
                // Gathers greedily and leaves the judging to is_number_token. So 1e5 is one token
                // that is then refused as a whole, instead of a 1 followed by stray bytes. A minus
                // counts only at the start: 1-2 gives the tokens 1 and -2.
                size_t k = i + 1;
                while (k < t.size() && ((t[k] >= '0' && t[k] <= '9') || t[k] == '.' || t[k] == 'E' || t[k] == 'e')) ++k;
                front = token{false, i, k};
                i = k;
                return have = true;
            }
            view rest = t.substr(i);
            // Matches a prefix only, with no look at what follows: nullx gives the token null and
            // then the one-byte token x, which the parser meets where it expects a separator.
            size_t word = rest.starts_with("true") || rest.starts_with("null") ? 4 : rest.starts_with("false") ? 5 : 0;
            if (word) {
                front = token{false, i, i + word};
                i += word;
                return have = true;
            }
            if (is_blank(c)) {
                ++i;
                continue;
            }
            // Brackets, commas and colons end up here, and so does a stray byte; the tokenizer
            // reports no errors itself, the parser does when the token does not fit.
            front = token{false, i, i + 1};
            ++i;
            return have = true;
        }
        ended = true;
        return false;
    }

    view bare(const token& k) const { return t.substr(k.begin, k.end - k.begin); }
    bool is(const token& k, char c) const { return !k.is_string && k.end - k.begin == 1 && t[k.begin] == c; }
    // Serves values and log messages alike, so an unexpected string is logged decoded and without
    // its quotes.
    str text_of(const token& k) const {
        return k.is_string ? json_unquote(source, k.begin, k.end)
                           : source.substr(static_cast<int>(k.begin), static_cast<int>(k.end - k.begin));
    }
};

// Optional '-', decimal digits with at most one '.', at least one digit.
bool is_number_token(view v) {
    // The digits flag refuses a lone minus, and the point flag refuses a second point as in 1.2.3.
    // Leading zeros pass, so 007 is a number.
    size_t i = v.size() && v[0] == '-' ? 1 : 0;
    bool digits = false, point = false;
    for (; i < v.size(); ++i) {
        if (v[i] >= '0' && v[i] <= '9') {
            digits = true;
        } else if (v[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

double number_value(view v) {
    double d = 0;
    // from_chars ignores the process locale, so the decimal point is a '.' whatever the locale
    // says.
    auto r = std::from_chars(v.data(), v.data() + v.size(), d);
    // The end pointer is compared too, so a value is taken only when the whole token was read, not
    // just a leading part.
    if (r.ec == std::errc() && r.ptr == v.data() + v.size()) return d;
    // Out of range: the C library's reading.
    return str(v.data(), static_cast<int>(v.size())).to_double();
}

void log_json(const char* format_text, const str& token_text) {
    log_message(log_category::general, 5, format_text, format_arg_str(token_text));
}

// Recursive descent with two ways to give up. stopped ends the loops at every level. broken ends
// only the container that found the error, without consuming the offending token, so the enclosing
// one goes on from there: [{"a",1] logs the missing colon, then the array takes the comma and ends
// as [{},1]. broken is not cleared again, which parse_complete depends on.
struct parser {
    tokenizer tk;
    int values = 0;
    bool stopped = false;
    bool broken = false;  // a grammar error, or a container the text does not close

    explicit parser(const str& s) : tk(s) {}

    void fail(const char* format_text, const str& token_text) {
        broken = true;
        log_json(format_text, token_text);
    }

    void stop(const char* format_text, int limit) {
        stopped = true;
        log_message(log_category::general, 5, format_text, format_arg_int(limit));
    }

    // Reads one value into v, which must be null on entry: for null, for a token that starts no
    // value and at a bound, v is left untouched. depth is the number of containers already around
    // v.
    void value(json_value& v, int depth) {
        token k;
        if (stopped || !tk.peek(k)) return;
        // Counts a token before knowing whether it starts a value. The 262144th value is still
        // read; the next one stops the parse with its token unconsumed.
        if (++values > json_max_values) return stop("JSON: More than %d values in one document", json_max_values);
        if (k.is_string) {
            v.set_string(tk.text_of(k));
            tk.pop();
            return;
        }
        view b = tk.bare(k);
        if (b == "true" || b == "false") {
            v.set_boolean(b == "true");
            tk.pop();
        } else if (b == "null") {
            tk.pop();
        } else if (is_number_token(b)) {
            v.set_number(number_value(b));
            tk.pop();
        } else if (b == "[" || b == "{") {
            // The outermost container has depth 0, so the 256th level has depth 255 and is read,
            // while one at depth 256 is refused. The check comes before pop() and set_array or
            // set_object, so the refused value stays null.
            if (depth >= json_max_depth) return stop("JSON: Nesting deeper than %d levels", json_max_depth);
            tk.pop();
            // b is still good after pop(), as it views the source text and not the pending token.
            if (b == "[")
                array(v, depth);
            else
                object(v, depth);
        }
        // Any other token stays for the enclosing container.
    }

    void array(json_value& v, int depth) {
        json_value::item_list& items = v.set_array();
        bool want_value = true;
        token k;
        while (!stopped && tk.peek(k)) {
            // Tested before want_value, so the bracket may follow the opening one or a comma: []
            // gives no items and [1,] gives one.
            if (tk.is(k, ']')) {
                tk.pop();
                return;
            }
            if (want_value) {
                // The element exists before its text is read, so a token that starts no value
                // leaves a null behind: [x] gives one null item and then fails on x as a missing
                // comma. The reference passed on stays valid during the recursion, because nested
                // calls append only to their own containers.
                items.emplace_back();
                value(items.back(), depth + 1);
                want_value = false;
            } else if (tk.is(k, ',')) {
                tk.pop();
                want_value = true;
            } else {
                return fail("JSON: Expect comma but got %s", tk.text_of(k));
            }
        }
        // Reached when the text ends or a bound stops the parse before the closing bracket; the
        // regular end returns inside the loop and skips this.
        broken = true;
    }

    void object(json_value& v, int depth) {
        json_value::member_list& members = v.set_object();
        enum class expect { name, colon, value, comma } state = expect::name;
        str name;
        token k;
        while (!stopped && tk.peek(k)) {
            switch (state) {
                case expect::name:
                    if (tk.is(k, '}')) return tk.pop();
                    if (!k.is_string) return fail("JSON: Expect name but got %s", tk.text_of(k));
                    // Names are compared after decoding, so 'a', "a" and "\x61" all name the same
                    // member.
                    name = tk.text_of(k);
                    tk.pop();
                    state = expect::colon;
                    break;
                case expect::colon:
                    if (!tk.is(k, ':')) return fail("JSON: Expect colon but got %s", tk.text_of(k));
                    tk.pop();
                    state = expect::value;
                    break;
                case expect::value: {
                    // The name is moved from only if it is inserted, and the name state assigns it
                    // afresh before its next use.
                    auto [slot, fresh] = members.try_emplace(std::move(name));
                    // The reset matters because value() writes nothing for null: without it
                    // {"a":1,"a":null} would keep the 1.
                    if (!fresh) slot->second = json_value();  // a later member replaces an earlier one
                    value(slot->second, depth + 1);
                    state = expect::comma;
                    break;
                }
                case expect::comma:
                    if (tk.is(k, '}')) return tk.pop();
                    if (!tk.is(k, ',')) return fail("JSON: Expect comma but got %s", tk.text_of(k));
                    tk.pop();
                    state = expect::name;
                    break;
            }
        }
        broken = true;
    }
};

// Converting a double that is NaN or out of range to an integer is undefined, so those cases are
// settled first. The upper bound is 2^63 with >=, because INT64_MAX itself has no exact double;
// -2^63 is exact and fits, hence the strict < below.
int64_t clamp_int64(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return INT64_MAX;
    if (d < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(d);
}

int32_t clamp_int32(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483648.0) return INT32_MAX;
    // The bound is one below INT32_MIN because the cast truncates toward zero: -2147483648.9 still
    // converts to -2147483648.
    if (d <= -2147483649.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// The printer's output: bytes gather in a block on the stack and go to the
// str in appends of a block each, so a token costs a few stores instead of a
// call into the string (with its sharing check) per piece.
class json_output {
public:
    explicit json_output(str& out) : out_(out) {}
    json_output(const json_output&) = delete;
    json_output& operator=(const json_output&) = delete;
    // The last partial block reaches the str only here or through flush(), so the str is
    // incomplete while this object lives, and it has to outlive it.
    ~json_output() { flush(); }

    void put(char c) {
        if (used_ == block_size) flush();
        block_[used_++] = c;
    }
    void put(const char* bytes, size_t n) {
        // With 8000 bytes used, 300 more exceed the 192 left, so the block is flushed and the 300
        // start a new one. A piece larger than a whole block goes straight to the str, after the
        // flush so that the order of bytes holds.
        if (n > block_size - used_) {
            flush();
            if (n > block_size) {
                out_.append(bytes, static_cast<int>(n));
                return;
            }
        }
        memcpy(block_ + used_, bytes, n);
        used_ += n;
    }
    // Room for n bytes (at most block_size) at the returned place; the
    // caller then commits what it wrote.
    char* room(size_t n) {
        // Nothing counts as output until commit(), so a caller may write here and abandon it. The
        // place is good only until the next put, room or flush.
        if (n > block_size - used_) flush();
        return block_ + used_;
    }
    void commit(size_t n) { used_ += n; }
    void flush() {
        if (used_) out_.append(block_, static_cast<int>(used_));
        used_ = 0;
    }

    static constexpr size_t block_size = 8192;

private:
    str& out_;
    size_t used_ = 0;
    char block_[block_size];
};

void append_int64(json_output& out, int64_t v) {
    char buf[24];
    int n = sizeof buf;
    // Negated in unsigned arithmetic, because INT64_MIN has no positive counterpart in int64_t; it
    // gives 2^63 here and prints correctly.
    uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // The digits come out last first, so the buffer fills from its end; do-while makes 0 print one
    // digit.
    do {
        buf[--n] = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m);
    if (v < 0) buf[--n] = '-';
    out.put(buf + n, sizeof buf - static_cast<size_t>(n));
}

// The bytes that send a text through json_escape: controls, '"', '\\' and
// bytes from 0x80 (kept there when they form valid UTF-8).
constexpr bool needs_json_escape(uint8_t b) { return b < 32 || b >= 128 || b == '"' || b == '\\'; }

// The text between double quotes, escaped; a text with nothing to escape
// (the common case) is copied straight into the output while it is checked,
// without an escaped copy.
void append_quoted(json_output& out, const str& text) {
    std::string_view v = text.view();
    out.put('"');
    // Only a shorter text can use room(), which hands out at most one block; a longer one is
    // checked first and then appended as a whole.
    if (v.size() < json_output::block_size) {
        char* to = out.room(v.size());
        size_t i = 0;
        while (i < v.size() && !needs_json_escape(static_cast<uint8_t>(v[i]))) {
            to[i] = v[i];
            ++i;
        }
        if (i == v.size()) {
            out.commit(i);
            out.put('"');
            return;
        }
    } else {
        size_t i = 0;
        while (i < v.size() && !needs_json_escape(static_cast<uint8_t>(v[i]))) ++i;
        if (i == v.size()) {
            out.put(v.data(), v.size());
            out.put('"');
            return;
        }
    }
    // The bytes copied so far were not committed, so they are simply overwritten: for ab"c the
    // copy stops at index 2, and the escaped form of the whole text starts again right after the
    // opening quote.
    str escaped = json_escape(text);
    out.put(escaped.view().data(), escaped.view().size());
    out.put('"');
}

// A large document's values lie scattered over memory, and the printer
// would wait for each in turn, so it asks for what comes next while it
// prints: the next member's node, the container of a value it is about to
// print, and for arrays the containers two items ahead and the first member
// of the next item.
void fetch_ahead(const void* p) {
    __builtin_prefetch(p);
    // The second 64 bytes may lie beyond the object; a prefetch is only a hint and does not fault.
    __builtin_prefetch(static_cast<const char*>(p) + 64);
}

// Takes the container's address from the value itself without reading the container, so asking
// does not wait for the memory it asks for.
void fetch_container(const json_value& v) {
    if (v.type() == json_type::object)
        __builtin_prefetch(&v.members());
    else if (v.type() == json_type::array)
        __builtin_prefetch(&v.items());
}

// Unlike fetch_container this reads the container, to find its first element. In an array that
// container was requested one round earlier, when the item was two ahead.
void fetch_first(const json_value& v) {
    if (v.type() == json_type::object && !v.members().empty())
        fetch_ahead(&*v.members().begin());
    else if (v.type() == json_type::array && !v.items().empty())
        __builtin_prefetch(v.items().data());
}

void print_into(json_output& out, const json_value& v);

void print_into(json_output& out, const json_value& v) {
    switch (v.type()) {
        case json_type::number:
            // Printed as a clamped integer: 2.9 gives 2, NaN gives 0, and 1e30 gives INT64_MAX.
            append_int64(out, clamp_int64(v.number()));
            return;
        case json_type::string:
            append_quoted(out, v.string_ref());
            return;
        case json_type::boolean:
            if (v.boolean())
                out.put("true", 4);
            else
                out.put("false", 5);
            return;
        case json_type::array: {
            out.put('[');
            const json_value::item_list& items = v.items();
            for (size_t i = 0; i < items.size(); ++i) {
                if (i) out.put(',');
                if (i + 2 < items.size()) fetch_container(items[i + 2]);
                if (i + 1 < items.size()) fetch_first(items[i + 1]);
                print_into(out, items[i]);
            }
            out.put(']');
            return;
        }
        case json_type::object: {
            out.put('{');
            const json_value::member_list& members = v.members();
            for (auto it = members.begin(); it != members.end();) {
                auto next = std::next(it);
                if (next != members.end()) fetch_ahead(&*next);
                fetch_container(it->second);
                append_quoted(out, it->first);
                out.put(':');
                print_into(out, it->second);
                it = next;
                if (it != members.end()) out.put(',');
            }
            out.put('}');
            return;
        }
        case json_type::null:
            break;
    }
    // Null comes here through its break, and so does a type value outside the enum, which matches
    // no case.
    out.put("null", 4);
}

// A missing member and one of another type both give nullptr, so the getters need a single test.
// The pointer leads into v's own map and lasts only as long as that member.
const json_value* member(const json_value& v, const str& name, json_type type) {
    if (v.type() != json_type::object) return nullptr;
    const json_value::member_list& members = v.members();
    auto it = members.find(name);
    return it != members.end() && it->second.type() == type ? &it->second : nullptr;
}

// The empty containers and text of values of other types: built on first
// use, never written, never destroyed.
const json_value::item_list& no_items() {
    // Allocated and deliberately not freed, so the reference stays usable even while other static
    // objects are being destroyed at exit.
    static const json_value::item_list& none = *new json_value::item_list();
    return none;
}
const json_value::member_list& no_members() {
    static const json_value::member_list& none = *new json_value::member_list();
    return none;
}

}  // namespace

// The union destroys nothing by itself, so type_ decides what has to be released and must match
// the payload at this point. Deleting a container runs this for the values nested in it.
// Afterwards the value is a valid null that any setter can build on.
void json_value::reset() {
    switch (type_) {
        case json_type::string:
            text_.~str();
            break;
        case json_type::array:
            delete items_;
            break;
        case json_type::object:
            delete members_;
            break;
        case json_type::null:
        case json_type::number:
        case json_type::boolean:
            break;
    }
    type_ = json_type::null;
    number_ = 0;
}

// Becomes null first, because the assignment releases the old payload according to type_ and would
// otherwise act on uninitialised memory. The move constructor does the same.
json_value::json_value(const json_value& other) : json_value() { *this = other; }

json_value::json_value(json_value&& other) noexcept : json_value() { *this = std::move(other); }

json_value& json_value::operator=(const json_value& other) {
    if (this == &other) return *this;
    switch (other.type_) {
        case json_type::null:
            reset();
            break;
        case json_type::number:
            set_number(other.number_);
            break;
        case json_type::boolean:
            set_boolean(other.boolean_);
            break;
        case json_type::string:
            set_string(other.text_);
            break;
        case json_type::array: {
            // Copied before this value lets go of its own: `other` may be
            // one of its elements.
            auto* copy = new item_list(*other.items_);
            // Because the copy is complete by now, an allocation failure while making it throws
            // before anything is released and leaves this value as it was.
            reset();
            items_ = copy;
            type_ = json_type::array;
            break;
        }
        case json_type::object: {
            auto* copy = new member_list(*other.members_);
            reset();
            members_ = copy;
            type_ = json_type::object;
            break;
        }
    }
    return *this;
}

json_value& json_value::operator=(json_value&& other) noexcept {
    if (this == &other) return *this;
    // Taken out first: `other` may live inside this value's containers.
    json_type t = other.type_;
    double number = 0;
    bool flag = false;
    str text;
    void* container = nullptr;
    switch (t) {
        case json_type::null:
            break;
        case json_type::number:
            number = other.number_;
            break;
        case json_type::boolean:
            flag = other.boolean_;
            break;
        case json_type::string:
            text = std::move(other.text_);
            // A moved-from str is still a live object; it has to be destroyed before the union is
            // reused for a number.
            other.text_.~str();
            break;
        case json_type::array:
            container = other.items_;
            break;
        case json_type::object:
            container = other.members_;
            break;
    }
    // Must come before reset(): when `other` is an element of this value's own array, reset()
    // destroys it, and as a null it no longer frees the payload held in the locals.
    other.type_ = json_type::null;
    other.number_ = 0;
    reset();
    switch (t) {
        case json_type::null:
            break;
        case json_type::number:
            number_ = number;
            break;
        case json_type::boolean:
            boolean_ = flag;
            break;
        case json_type::string:
            // After reset() no str lives in the union, so one is constructed in place; assigning
            // would treat the leftover bytes as a str.
            new (&text_) str(std::move(text));
            break;
        case json_type::array:
            items_ = static_cast<item_list*>(container);
            break;
        case json_type::object:
            members_ = static_cast<member_list*>(container);
            break;
    }
    type_ = t;
    return *this;
}

const json_value::item_list& json_value::items() const {
    return type_ == json_type::array ? *items_ : no_items();
}

const json_value::member_list& json_value::members() const {
    return type_ == json_type::object ? *members_ : no_members();
}

const str& json_value::string_ref() const { return type_ == json_type::string ? text_ : empty_str; }

void json_value::set_number(double v) {
    reset();
    type_ = json_type::number;
    number_ = v;
}

void json_value::set_boolean(bool v) {
    reset();
    type_ = json_type::boolean;
    boolean_ = v;
}

void json_value::set_string(const str& text) {
    // A str already lives in the union here, so plain assignment works; for other types the code
    // below has to construct one.
    if (type_ == json_type::string) {
        text_ = text;
        return;
    }
    str keep(text);  // `text` may be this value's own
    reset();
    new (&text_) str(std::move(keep));
    type_ = json_type::string;
}

void json_value::set_string(str&& text) {
    if (type_ == json_type::string) {
        text_ = std::move(text);
        return;
    }
    str keep(std::move(text));  // `text` may be this value's own
    reset();
    new (&text_) str(std::move(keep));
    type_ = json_type::string;
}

// The reference stays good until this value is reset or given another payload; a move hands the
// same container to the new owner.
json_value::item_list& json_value::set_array() {
    reset();
    items_ = new item_list();
    type_ = json_type::array;
    return *items_;
}

json_value::member_list& json_value::set_object() {
    reset();
    members_ = new member_list();
    type_ = json_type::object;
    return *members_;
}

// Starts from null as value() requires. Text after the first value is ignored, so "1 2" gives 1;
// parse_complete is the one that looks further.
json_value::json_value(const str& source) : json_value() {
    parser p(source);
    p.value(*this, 0);
}

bool json_value::parse_complete(const str& text, json_value& out) {
    out = json_value();
    parser p(text);
    p.value(out, 0);
    token rest;
    // The count separates the text null, which is a value, from an empty text, since both leave
    // out null. The final peek refuses "1 2". On false, out keeps whatever was read.
    return p.values > 0 && !p.broken && !p.stopped && !p.tk.peek(rest);
}

str json_value::get_string(const str& name) const {
    const json_value* m = member(*this, name, json_type::string);
    return m ? m->string_ref() : str();
}
bool json_value::has_string(const str& name) const { return member(*this, name, json_type::string) != nullptr; }

const json_value& json_value::get_object(const str& name) const {
    // A shared null that is not destroyed, so get_object("a").get_string("b") gives an empty text
    // when a is missing. A found member is returned by reference into this value, not copied.
    static const json_value& none = *new json_value();
    const json_value* m = member(*this, name, json_type::object);
    return m ? *m : none;
}
bool json_value::has_object(const str& name) const { return member(*this, name, json_type::object) != nullptr; }

const json_value& json_value::get_array(const str& name) const {
    static const json_value& none = *new json_value();
    const json_value* m = member(*this, name, json_type::array);
    return m ? *m : none;
}
bool json_value::has_array(const str& name) const { return member(*this, name, json_type::array) != nullptr; }

int32_t json_value::get_int(const str& name) const {
    const json_value* m = member(*this, name, json_type::number);
    // Truncates toward zero, so 3.9 reads as 3; a missing member reads as 0 too, and has_number
    // tells the two apart.
    return m ? clamp_int32(m->number()) : 0;
}
int64_t json_value::get_long(const str& name) const {
    const json_value* m = member(*this, name, json_type::number);
    return m ? clamp_int64(m->number()) : 0;
}
bool json_value::has_number(const str& name) const { return member(*this, name, json_type::number) != nullptr; }

bool json_value::get_bool(const str& name) const {
    const json_value* m = member(*this, name, json_type::boolean);
    return m ? m->boolean() : false;
}
bool json_value::has_bool(const str& name) const { return member(*this, name, json_type::boolean) != nullptr; }

str json_value::print(const json_value& value) {
    str out;
    {
        // The inner scope ends the json_output before the return, so its destructor has appended
        // the last block to out by then.
        json_output to(out);
        print_into(to, value);
    }
    return out;
}
