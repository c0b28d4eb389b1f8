#include "provisioning/template_conditions.h"

#include "core/split_join.h"

namespace {

const str tc_trim_blanks(" \t\r\n");

// Optional blanks and tabs, an optional '-', then only digits.
bool is_integer_text(const str& text, int64_t& value) {
    int i = 0;
    while (text.at(i) == ' ' || text.at(i) == '\t') ++i;
    bool negative = text.at(i) == '-';
    if (negative) ++i;
    if (i >= text.length()) return false;
    int64_t v = 0;
    for (; i < text.length(); ++i) {
        int c = text.at(i);
        if (c < '0' || c > '9') return false;
        if (v < (int64_t{1} << 40)) v = v * 10 + (c - '0');
    }
    value = negative ? -v : v;
    return true;
}

int32_t integer_of(const str& text) {
    int64_t v = 0;
    is_integer_text(text, v);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// Four decimal fields 0-255, not all zero; the address as one number.
bool ipv4_value(const str& text, uint32_t& value) {
    std::vector<str> fields = split(text, '.');
    if (fields.size() != 4) return false;
    value = 0;
    for (const str& f : fields) {
        if (f.empty() || f.length() > 3) return false;
        uint32_t n = 0;
        for (int i = 0; i < f.length(); ++i) {
            if (f.at(i) < '0' || f.at(i) > '9') return false;
            n = n * 10 + static_cast<uint32_t>(f.at(i) - '0');
        }
        if (n > 255) return false;
        value = value << 8 | n;
    }
    return value != 0;
}

// -1, 0 or 1 as a is smaller, equal or greater.
int compare_values(const str& a, const str& b) {
    uint32_t ia = 0, ib = 0;
    if (ipv4_value(a, ia) && ipv4_value(b, ib)) return ia < ib ? -1 : ia > ib;
    int64_t na = 0, nb = 0;
    if (is_integer_text(a, na) && is_integer_text(b, nb)) {
        int32_t x = integer_of(a), y = integer_of(b);
        return x < y ? -1 : x > y;
    }
    if (is_version_number(a) && is_version_number(b)) return version_greater(a, b) ? 1 : version_greater(b, a) ? -1 : 0;
    str la = a.to_lower(), lb = b.to_lower();
    return la < lb ? -1 : lb < la;
}

}  // namespace

std::vector<str> split_at_operators(const str& text, const std::vector<str>& tokens) {
    std::vector<str> out;
    int segment = 0;
    int i = 0;
    while (i < text.length()) {
        const str* found = nullptr;
        for (const str& token : tokens) {
            if (!token.empty() && text.substr(i, token.length()) == token) {
                found = &token;
                break;
            }
        }
        if (!found) {
            ++i;
            continue;
        }
        out.push_back(text.substr(segment, i - segment).trim_set(tc_trim_blanks));
        out.push_back(*found);
        i += found->length();
        segment = i;
    }
    out.push_back(text.mid(segment).trim_set(tc_trim_blanks));
    return out;
}

bool is_version_number(const str& text) {
    std::vector<str> fields = split(text, '.');
    if (fields.size() < 2) return false;
    int64_t v = 0;
    for (const str& f : fields)
        if (!is_integer_text(f, v)) return false;
    return true;
}

bool version_greater(const str& a, const str& b) {
    std::vector<str> fa = split(a, '.'), fb = split(b, '.');
    for (size_t i = 0; i < fa.size() && i < fb.size(); ++i) {
        int32_t x = integer_of(fa[i]), y = integer_of(fb[i]);
        if (x != y) return x > y;
    }
    return fa.size() > fb.size();
}

bool evaluate_comparison(int32_t domain, int32_t account, device_parameters& parameters, const str& text) {
    static const std::vector<str> operators = {str("=="), str("!="), str(">="), str("<="), str(">"), str("<")};
    std::vector<str> parts = split_at_operators(text, operators);
    if (parts.size() != 3) return false;
    str a = get_device_parameter(domain, account, parameters, parts[0]);
    str b = get_device_parameter(domain, account, parameters, parts[2]);
    int order = compare_values(a, b);
    const str& op = parts[1];
    if (op == "==") return order == 0;
    if (op == "!=") return order != 0;
    if (op == ">") return order > 0;
    if (op == "<") return order < 0;
    if (op == ">=") return order >= 0;
    return order <= 0;
}

bool evaluate_conjunction(int32_t domain, int32_t account, device_parameters& parameters, const str& text) {
    std::vector<str> parts = split_at_operators(text, {str("&&")});
    for (size_t i = 0; i < parts.size(); i += 2)
        if (!evaluate_comparison(domain, account, parameters, parts[i])) return false;
    return true;
}

bool evaluate_condition(int32_t domain, int32_t account, device_parameters& parameters, const str& text) {
    std::vector<str> parts = split_at_operators(text, {str("||")});
    for (size_t i = 0; i < parts.size(); i += 2)
        if (evaluate_conjunction(domain, account, parameters, parts[i])) return true;
    return false;
}
