// Matching works on units: a start mark, one unit per byte of the text, an
// end mark.  Only '^' matches the start mark and only '$' the end mark.  The
// pattern is interpreted directly from its text; positions are unit indexes.
//
// Cost: before each optional repetition the rest of the pattern is tried, so
// nested quantifiers can cost a power of the text length.  Every repetition
// attempt and every atom read counts one step against a budget per search;
// once it is spent the search reports no match.  Recursion depth is bounded
// by the pattern length.
#include "core/regex.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

constexpr int unlimited = INT32_MAX;
constexpr int64_t step_budget = 1000000;

using view = std::string_view;

struct groups {
    int begin[10];  // unit ranges; begin < 0 for a group that never matched
    int end[10];
    int counter;

    void clear() {
        for (int i = 0; i < 10; ++i) begin[i] = end[i] = -1;
        counter = 1;
    }
};

// What must match after a piece of the pattern: the rest of the enclosing
// sequence behind a group, then what follows that sequence in turn.
struct follower {
    view rest;
    const follower* next;
};

struct quantifier {
    int min;
    int max;
    size_t end;  // pattern index after the quantifier
};

inline int fold(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// The index after the class that starts at i, or npos when it is not closed.
// The search for ']' starts after the first member, so "[]a]" and "[^]a]"
// hold ']'.
size_t class_end(view p, size_t i) {
    size_t j = i + 1;
    if (j < p.size() && p[j] == '^') ++j;
    if (j >= p.size()) return view::npos;
    size_t k = p.find(']', j + 1);
    return k == view::npos ? view::npos : k + 1;
}

// The index after the atom that starts at i, or npos when it is not closed.
size_t atom_end(view p, size_t i) {
    switch (p[i]) {
        case '[':
            return class_end(p, i);
        case '(': {
            int depth = 1;
            for (size_t k = i + 1; k < p.size();) {
                if (p[k] == '[') {
                    k = class_end(p, k);
                    if (k == view::npos) return view::npos;
                    continue;
                }
                if (p[k] == '(') ++depth;
                if (p[k] == ')' && --depth == 0) return k + 1;
                ++k;
            }
            return view::npos;
        }
        case '\\':
            return i + 1 < p.size() ? i + 2 : view::npos;
        default:
            return i + 1;
    }
}

// The integer at the front of the text as str::to_int reads it: blanks and
// tabs, an optional '+' and '-', digits (wrapping like 32-bit arithmetic).
int decimal_value(view v) {
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    if (i < v.size() && v[i] == '+') ++i;
    bool negative = i < v.size() && v[i] == '-';
    if (negative) ++i;
    uint32_t value = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') value = value * 10 + static_cast<uint32_t>(v[i++] - '0');
    return static_cast<int>(negative ? 0 - value : value);
}

// Field n of a comma-separated text as str::field splits it (leading and
// repeated commas skipped), read as a decimal integer.
int brace_number(view inner, int n, bool* present) {
    size_t i = 0;
    for (;;) {
        while (i < inner.size() && inner[i] == ',') ++i;
        if (i >= inner.size()) {
            *present = false;
            return 0;
        }
        size_t b = i;
        while (i < inner.size() && inner[i] != ',') ++i;
        if (n-- == 0) {
            view field = inner.substr(b, i - b);
            field = field.substr(0, field.find_first_of("\r\n"));  // a field also ends at a line break
            *present = !field.empty();
            return decimal_value(field);
        }
    }
}

quantifier read_quantifier(view p, size_t j) {
    if (j >= p.size()) return {1, 1, j};
    switch (p[j]) {
        case '*':
            return {0, unlimited, j + 1};
        case '+':
            return {1, unlimited, j + 1};
        case '?':
            return {0, 1, j + 1};
        case '{': {
            size_t close = p.find('}', j + 1);
            if (close == view::npos) return {1, 1, j};
            view inner = p.substr(j + 1, close - j - 1);
            bool present;
            int n = brace_number(inner, 0, &present);
            if (n < 0) n = 0;
            if (inner.find(',') == view::npos) return {n, n, close + 1};
            int m = brace_number(inner, 1, &present);
            if (!present) return {n, unlimited, close + 1};
            return {n, m < 1 ? n : m, close + 1};
        }
        default:
            return {1, 1, j};
    }
}

struct matcher {
    view text;
    int units;  // text length + 2
    bool ignore_case;
    groups g;
    int64_t steps = 0;
    bool spent = false;

    bool is_byte_unit(int u) const { return u >= 1 && u < units - 1; }
    int byte_at(int u) const { return static_cast<uint8_t>(text[static_cast<size_t>(u - 1)]); }
    bool holds_byte(int from, int count) const {
        int lo = from < 1 ? 1 : from;
        int hi = from + count < units - 1 ? from + count : units - 1;
        return hi > lo;
    }

    bool step() {
        if (++steps > step_budget) spent = true;
        return !spent;
    }

    bool class_matches(view atom, int c) const {
        size_t i = 1;
        bool negate = atom[i] == '^';
        if (negate) ++i;
        view m = atom.substr(i, atom.size() - 1 - i);
        if (ignore_case) c = fold(c);
        bool found = false;
        for (size_t k = 0; k < m.size() && !found;) {
            int low;
            if (m[k] == '\\' && k + 1 < m.size()) {
                low = static_cast<uint8_t>(m[k + 1]);
                k += 2;
            } else {
                low = static_cast<uint8_t>(m[k]);
                k += 1;
            }
            int high = low;
            if (k + 1 < m.size() && m[k] == '-') {
                if (m[k + 1] == '\\' && k + 2 < m.size()) {
                    high = static_cast<uint8_t>(m[k + 2]);
                    k += 3;
                } else {
                    high = static_cast<uint8_t>(m[k + 1]);
                    k += 2;
                }
            }
            if (ignore_case) {
                low = fold(low);
                high = fold(high);
            }
            found = c >= low && c <= high;
        }
        return found != negate;
    }

    // Units consumed by one repetition of the atom at unit u, or -1.  A
    // group's own repetitions stop where `after` matches, as those of the
    // sequence around it do.
    int match_atom(view atom, int u, const follower* after) {
        switch (atom[0]) {
            case '[':
                return is_byte_unit(u) && class_matches(atom, byte_at(u)) ? 1 : -1;
            case '(': {
                int number = g.counter++;
                int r = match_alternatives(atom.substr(1, atom.size() - 2), u, after);
                if (r < 0 || !holds_byte(u, r)) {
                    g.counter = number;
                    return -1;
                }
                if (number <= 9) {
                    g.begin[number] = u;
                    g.end[number] = u + r;
                }
                return r;
            }
            case '\\':
                return is_byte_unit(u) && byte_at(u) == static_cast<uint8_t>(atom[1]) ? 1 : -1;
            case '.':
                return is_byte_unit(u) ? 1 : -1;
            case '^':
                return u == 0 ? 1 : -1;
            case '$':
                return u == units - 1 ? 1 : -1;
            default: {
                if (!is_byte_unit(u)) return -1;
                int a = static_cast<uint8_t>(atom[0]), b = byte_at(u);
                if (ignore_case) return fold(a) == fold(b) ? 1 : -1;
                return a == b ? 1 : -1;
            }
        }
    }

    // Whether the followers match from unit u on, each after the last.
    bool follows(const follower* f, int u) {
        int r = match_alternatives(f->rest, u, f->next);
        if (r < 0) return false;
        return f->next == nullptr || follows(f->next, u + r);
    }

    int match_sequence(view p, int pos, const follower* after) {
        int cur = pos;
        size_t i = 0;
        while (i < p.size()) {
            if (!step()) return -1;
            size_t e = atom_end(p, i);
            if (e == view::npos) return -1;
            quantifier q = read_quantifier(p, e);
            view atom = p.substr(i, e - i);
            view rest = p.substr(q.end);
            follower behind{rest, after};
            const follower* atom_after = rest.empty() ? after : &behind;
            int reps = 0;
            while (cur < units && reps < q.max) {
                if (!step()) return -1;
                if (reps >= q.min && atom_after) {
                    if (follows(atom_after, cur)) break;
                    if (spent) return -1;
                }
                int c = match_atom(atom, cur, atom_after);
                if (c < 0) break;
                cur += c;
                ++reps;
            }
            if (spent || reps < q.min) return -1;
            i = q.end;
        }
        return cur - pos;
    }

    int match_alternatives(view p, int pos, const follower* after) {
        if (p.find('|') == view::npos) return match_sequence(p, pos, after);
        for (size_t i = 0; i < p.size();) {
            if (p[i] == '|') {
                int r = match_sequence(p.substr(0, i), pos, after);
                if (r >= 0 || spent) return r;
                return match_alternatives(p.substr(i + 1), pos, after);
            }
            if (!step()) return -1;
            size_t e = atom_end(p, i);
            if (e == view::npos) return -1;
            i = read_quantifier(p, e).end;
        }
        return match_sequence(p, pos, after);
    }

    // The index of the first byte at or after `from` where the run begins
    // (compared as the match compares), or npos.
    size_t find_run(view run, size_t from) {
        if (!ignore_case) return text.find(run, from);
        int lower = fold(static_cast<uint8_t>(run[0]));
        int upper = lower >= 'a' && lower <= 'z' ? lower - 32 : lower;
        for (size_t i = from; i + run.size() <= text.size();) {
            // The next place of the first character in either case, kept
            // between calls (the search moves forward only).
            if (!first_known || next_first[0] < i) next_first[0] = next_byte(lower, i);
            if (!first_known || next_first[1] < i) next_first[1] = next_byte(upper, i);
            first_known = true;
            size_t c = next_first[0] < next_first[1] ? next_first[0] : next_first[1];
            if (c + run.size() > text.size()) break;
            size_t k = 1;
            while (k < run.size() && fold(static_cast<uint8_t>(text[c + k])) == fold(static_cast<uint8_t>(run[k]))) ++k;
            if (k == run.size()) return c;
            i = c + 1;
        }
        return view::npos;
    }

    size_t next_first[2] = {0, 0};
    bool first_known = false;
    size_t next_byte(int c, size_t from) const {
        const void* p = memchr(text.data() + from, c, text.size() - from);
        return p ? static_cast<size_t>(static_cast<const char*>(p) - text.data()) : text.size();
    }

    // The unit range of the leftmost match, or false.  When every match must
    // begin with a literal run, only the places where the run stands are
    // tried: no other start can succeed.
    bool search(view pattern, view run, int* from, int* to) {
        for (int start = 0; start < units; ++start) {
            if (!run.empty()) {
                size_t at = find_run(run, start == 0 ? 0 : static_cast<size_t>(start - 1));
                if (at == view::npos) return false;
                start = static_cast<int>(at) + 1;
            }
            g.clear();
            if (!step()) return false;
            int r = match_alternatives(pattern, start, nullptr);
            if (spent) return false;
            if (r >= 0 && holds_byte(start, r)) {
                *from = start;
                *to = start + r;
                return true;
            }
        }
        return false;
    }

    str bytes_of(int from, int to) const {
        int lo = from < 1 ? 1 : from;
        int hi = to < units - 1 ? to : units - 1;
        if (hi <= lo) return str();
        return str(text.data() + lo - 1, hi - lo);
    }
};

// The run of characters that every match must begin with (letters, digits,
// '_', '-', '/' at the start of the pattern, matched literally), or empty.  A
// last character with a quantifier after it is not required, and a pattern
// with alternatives at its top level has no such run.
view required_prefix(view p) {
    for (size_t i = 0; i < p.size();) {
        if (p[i] == '|') return {};
        size_t e = atom_end(p, i);
        if (e == view::npos) return {};
        i = read_quantifier(p, e).end;
    }
    size_t n = 0;
    auto literal = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '/';
    };
    while (n < p.size() && literal(p[n])) ++n;
    if (n < p.size() && (p[n] == '*' || p[n] == '+' || p[n] == '?' || p[n] == '{') && n > 0) --n;
    return p.substr(0, n);
}

bool find_match(matcher& m, view pattern, int* from, int* to) {
    if (m.text.size() > static_cast<size_t>(regex_max_text) || pattern.size() > static_cast<size_t>(regex_max_pattern))
        return false;
    if (pattern.empty() || m.text.empty()) return false;
    return m.search(pattern, required_prefix(pattern), from, to);
}

}  // namespace

str regex_apply_flag(const str& text, const str& pattern, bool ignore_case) {
    matcher m{text.view(), text.length() + 2, ignore_case, {}};
    int from, to;
    if (!find_match(m, pattern.view(), &from, &to)) return str();
    return m.bytes_of(from, to);
}

namespace {

// The three fields of a rule: pattern, replacement and flags, cut at every
// occurrence of the rule's first byte.
struct rule_parts {
    view field[3];
};

rule_parts split_rule(view spec) {
    rule_parts parts;
    if (spec.empty()) return parts;
    char d = spec[0];
    size_t b = 1;
    for (int k = 0; k < 3 && b <= spec.size(); ++k) {
        size_t e = spec.find(d, b);
        if (e == view::npos) e = spec.size();
        parts.field[k] = spec.substr(b, e - b);
        b = e + 1;
    }
    return parts;
}

// The replacement with its references filled from the match: \1 to \9 the
// groups, a backslash and any other byte the table's text for it (the byte
// itself when the table has none).
str expand_replacement(const matcher& m, view r, const replacement_table* table) {
    str out;
    for (size_t i = 0; i < r.size(); ++i) {
        if (r[i] != '\\') {
            out += r[i];
            continue;
        }
        if (++i >= r.size()) break;  // a final backslash adds nothing
        char c = r[i];
        if (c >= '1' && c <= '9') {
            int k = c - '0';
            if (m.g.begin[k] >= 0) out += m.bytes_of(m.g.begin[k], m.g.end[k]);
            continue;
        }
        if (table) {
            auto it = table->find(c);
            if (it != table->end()) {
                out += it->second;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace

str regex_apply(const str& text, const str& rule) {
    rule_parts parts = split_rule(rule.view());
    view pattern = parts.field[1].empty() ? rule.view() : parts.field[0];
    bool ignore_case = parts.field[2].find('i') != view::npos;
    matcher m{text.view(), text.length() + 2, ignore_case, {}};
    int from, to;
    if (!find_match(m, pattern, &from, &to)) return str();
    if (parts.field[1].empty()) return m.bytes_of(from, to);
    return expand_replacement(m, parts.field[1], nullptr);
}

str regex_apply_with_table(const str& text, const str& rule, const replacement_table& table) {
    rule_parts parts = split_rule(rule.view());
    bool ignore_case = parts.field[2].find('i') != view::npos;
    matcher m{text.view(), text.length() + 2, ignore_case, {}};
    int from, to;
    if (!find_match(m, parts.field[0], &from, &to)) return str();
    if (parts.field[1].empty()) return m.bytes_of(from, to);
    return expand_replacement(m, parts.field[1], &table);
}
