#include "trunks/dial_patterns.h"

#include <vector>

#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/split_join.h"
#include "trunks/area_code_groups.h"

namespace {

const str& blank_set() {
    static const no_destroy<str> set(" \t\r\n");
    return set.value;
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) { return c >= 'a' && c <= 'z'; }

// True when every character of text[from, to) is a digit (or there is none).
bool all_digits(const str& text, int from, int to) {
    for (int i = from; i < to; ++i)
        if (!is_digit(text.at(i))) return false;
    return true;
}

// A bracket group of an alternative: where it ends (the index of its "]"),
// its digits and ranges as pairs, and its area name; `end` is -1 when the
// group is not one a simple pattern may hold.
struct digit_group {
    int end = -1;
    std::vector<std::pair<int, int>> ranges;
    str name;
};

digit_group read_group(const str& alt, int open) {
    digit_group g;
    int n = alt.length();
    for (int j = open + 1; j < n;) {
        int c = alt.at(j);
        if (j + 2 < n && is_digit(c) && alt.at(j + 1) == '-' && is_digit(alt.at(j + 2))) {
            g.ranges.emplace_back(c, alt.at(j + 2));
            j += 3;
        } else if (is_digit(c)) {
            g.ranges.emplace_back(c, c);
            ++j;
        } else if (is_letter(c)) {
            g.name += static_cast<char>(c);
            ++j;
        } else if (c == ']') {
            if (g.name.empty() || area_exists(g.name)) g.end = j;
            return g;
        } else {
            return g;
        }
    }
    return g;
}

bool alternative_is_simple(const str& alt) {
    int n = alt.length();
    for (int i = 0; i < n; ++i) {
        int c = alt.at(i);
        if (c == 'x' || is_digit(c) || (c == '+' && i == 0) || (c == '*' && i == n - 1)) continue;
        if (c != '[') return false;
        digit_group g = read_group(alt, i);
        if (g.end < 0) return false;
        i = g.end;
    }
    return true;
}

// Walks one alternative along the number; true when both are used up
// together.  A "*" puts the rest of the number into `remainder`.
bool walk_alternative(const str& alt, const str& number, str& remainder, bool& has_remainder) {
    int p = 0, q = 0;
    int an = alt.length(), nn = number.length();
    while (p < an && q < nn) {
        int c = alt.at(p);
        if (c == 'x') {
            ++p, ++q;
        } else if (is_digit(c) || c == '+') {
            if (number.at(q) != c) return false;
            ++p, ++q;
        } else if (c == '*') {
            remainder = number.mid(q);
            has_remainder = true;
            return true;
        } else if (c == '[') {
            digit_group g = read_group(alt, p);
            int width = 0;
            if (!g.name.empty()) {
                int letters = g.name.length();
                if (area_code_set(g.name).contains(number.substr(q, letters))) width = letters;
            } else {
                int d = number.at(q);
                for (const auto& [low, high] : g.ranges)
                    if (d >= low && d <= high) width = 1;
            }
            if (width == 0 || g.end < 0) return false;
            q += width;
            p = g.end + 1;
        } else {
            return false;
        }
    }
    return p == an && q == nn;
}

str sip_user_phone(const str& user, const str& host) {
    return str("sip:%s@%s;user=phone", format_arg_str(user), format_arg_str(host));
}

// The fall-back for a replacement written out in full: the rule "(.*)" to
// the replacement, applied to the matched part.
str apply_fallback(const str& matched, const str& replacement, const char* flags, const replacement_table& table) {
    return regex_apply_with_table(matched, str("!(.*)!%s!%s", format_arg_str(replacement), format_arg_cstr(flags)),
                                  table);
}

}  // namespace

void simple_match(int32_t domain, const str& pattern, const str& number, bool& is_simple, str& matched) {
    str trimmed = pattern.trim_set(blank_set());
    if (trimmed.empty()) {
        is_simple = true;
        return;
    }
    std::vector<str> alternatives;
    for (const str& piece : split(trimmed, '|')) {
        str alt = piece.trim_set(blank_set()).to_lower();
        if (alt.empty()) continue;
        if (!alternative_is_simple(alt)) return;
        alternatives.push_back(alt);
    }
    is_simple = true;
    str remainder;
    bool has_remainder = false;
    for (const str& alt : alternatives) {
        if (!walk_alternative(alt, number, remainder, has_remainder)) continue;
        matched = has_remainder ? remainder : number;
        log_domain_message(log_category::trunk, 9, domain,
                           has_remainder ? "Dialplan: Simple match begin of %s to %s" : "Dialplan: Simple match %s to %s",
                           format_arg_str(number), format_arg_str(pattern));
    }
}

str uri_template(const str& r) {
    int n = r.length();
    if (n == 0 || r == "*") return str("sip:\\1@\\r;user=phone");
    bool star = r.at(n - 1) == '*';
    if (r.at(0) == '+') {
        if (star && all_digits(r, 1, n - 1))
            return str("sip:\\%s\\1@\\r;user=phone", format_arg_str(r.left(n - 1)));
        if (all_digits(r, 1, n)) return str("sip:\\%s@\\r;user=phone", format_arg_str(r));
        return r;
    }
    if (star && all_digits(r, 0, n - 1)) return str("sip:%s\\1@\\r;user=phone", format_arg_str(r.left(n - 1)));
    if (all_digits(r, 0, n)) return str("sip:%s@\\r;user=phone", format_arg_str(r));
    return r;
}

str simple_match_uri(const str& r, const str& matched, const str& host, const replacement_table& table) {
    if (matched.empty()) return str();
    int n = r.length();
    if (n == 0) return sip_user_phone(matched, host);
    bool star = r.at(n - 1) == '*';
    int first_digit = r.at(0) == '+' ? 1 : 0;
    if (star && all_digits(r, first_digit, n - 1)) return sip_user_phone(r.left(n - 1) + matched, host);
    if (all_digits(r, first_digit, n)) return sip_user_phone(r, host);
    return apply_fallback(matched, r, "i", table);
}

str simple_match_extension(const str& matched, const str& r, const replacement_table& table) {
    if (matched.empty()) return str();
    str out;
    int n = r.length();
    for (int i = 0; i < n; ++i) {
        int c = r.at(i);
        if (c == '*' && i == n - 1)
            out += matched;
        else if (is_digit(c) || (c == '+' && i == 0))
            out += static_cast<char>(c);
        else
            return apply_fallback(matched, uri_template(r), "", table);
    }
    return out;
}
