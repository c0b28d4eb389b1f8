// The pattern is read once into a list of elements; the text is then run
// through all elements at once (a set of positions in the element list, as a
// bit set), so no split of the text is ever tried twice.  This gives the same
// answers as trying every split for '*' and '%' recursively, without its
// exponential cost.
#include "core/number_pattern.h"

#include <cstdint>
#include <vector>

namespace {
enum class element_kind : uint8_t {
    any_run,   // *
    dial_run,  // %
    any_one,   // ?
    dial_one,  // $
    byte,      // a literal character
    set,       // [...]
    never,     // a class that matches nothing
};

struct element {
    element_kind kind;
    uint8_t byte;
    std::string_view members;  // of a set
};

bool is_dial(uint8_t c) { return (c >= '0' && c <= '9') || c == '#' || c == '*' || c == '+' || c == '-'; }

// The members walk: the first single member equal to c, or the first range
// that includes it, decides; reaching a bad range first gives false.
bool set_contains(std::string_view m, uint8_t c) {
    for (size_t i = 0; i < m.size();) {
        if (i + 1 < m.size() && m[i + 1] == '-') {
            auto low = static_cast<signed char>(m[i]);
            auto high = static_cast<signed char>(i + 2 < m.size() ? m[i + 2] : 0);
            if (low >= high) return false;
            auto sc = static_cast<signed char>(c);
            if (sc >= low && sc <= high) return true;
            i += 3;
        } else {
            if (static_cast<uint8_t>(m[i]) == c) return true;
            ++i;
        }
    }
    return false;
}

std::vector<element> read_pattern(std::string_view p) {
    std::vector<element> out;
    for (size_t i = 0; i < p.size();) {
        char c = p[i];
        switch (c) {
            case '*':
                out.push_back({element_kind::any_run, 0, {}});
                ++i;
                break;
            case '%':
                out.push_back({element_kind::dial_run, 0, {}});
                ++i;
                break;
            case '?':
                out.push_back({element_kind::any_one, 0, {}});
                ++i;
                break;
            case '$':
                out.push_back({element_kind::dial_one, 0, {}});
                ++i;
                break;
            case '[': {
                size_t close = p.find(']', i + 1);
                if (close == std::string_view::npos || close == i + 1) {
                    // Nothing after this element can be reached.
                    out.push_back({element_kind::never, 0, {}});
                    return out;
                }
                out.push_back({element_kind::set, 0, p.substr(i + 1, close - i - 1)});
                i = close + 1;
                break;
            }
            case '\\':
                if (i + 1 >= p.size()) {
                    out.push_back({element_kind::never, 0, {}});
                    return out;
                }
                out.push_back({element_kind::byte, static_cast<uint8_t>(p[i + 1]), {}});
                i += 2;
                break;
            default:
                out.push_back({element_kind::byte, static_cast<uint8_t>(c), {}});
                ++i;
                break;
        }
    }
    return out;
}

bool accepts(const element& e, uint8_t c) {
    switch (e.kind) {
        case element_kind::any_run:
        case element_kind::any_one:
            return true;
        case element_kind::dial_run:
        case element_kind::dial_one:
            return is_dial(c);
        case element_kind::byte:
            return e.byte == c;
        case element_kind::set:
            return set_contains(e.members, c);
        case element_kind::never:
            return false;
    }
    return false;
}

bool is_run(const element& e) { return e.kind == element_kind::any_run || e.kind == element_kind::dial_run; }

struct position_set {
    std::vector<uint64_t> bits;
    explicit position_set(size_t n) : bits((n + 64) / 64) {}
    void set(size_t i) { bits[i / 64] |= uint64_t{1} << (i % 64); }
    bool test(size_t i) const { return bits[i / 64] >> (i % 64) & 1; }
    void clear() { std::fill(bits.begin(), bits.end(), 0); }
    bool none() const {
        for (uint64_t w : bits)
            if (w) return false;
        return true;
    }
};

// Adds the positions reachable by letting runs match nothing.
void close_over_runs(position_set& s, const std::vector<element>& elements) {
    for (size_t i = 0; i < elements.size(); ++i)
        if (s.test(i) && is_run(elements[i])) s.set(i + 1);
}
}  // namespace

bool match_number_pattern(const str& text, const str& pattern) {
    std::vector<element> elements = read_pattern(pattern.view());
    size_t k = elements.size();
    position_set now(k + 1), next(k + 1);
    now.set(0);
    close_over_runs(now, elements);
    for (char ch : text.view()) {
        auto c = static_cast<uint8_t>(ch);
        next.clear();
        for (size_t i = 0; i < k; ++i) {
            if (!now.test(i) || !accepts(elements[i], c)) continue;
            next.set(is_run(elements[i]) ? i : i + 1);
        }
        close_over_runs(next, elements);
        if (next.none()) return false;
        std::swap(now, next);
    }
    return now.test(k);
}
