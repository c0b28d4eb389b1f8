#include "provisioning/template_text.h"

#include "core/escape.h"
#include "core/split_join.h"

namespace {
const str name_blanks(" \t\r\n");
}  // namespace

bool find_brace_placeholder(const str& text, str& before, str& name, str& after) {
    int open = -1;
    for (int i = 0; i < text.length(); ++i) {
        int c = text.at(i);
        if (c == '{') {
            open = i;
        } else if (c == '}' && open >= 0) {
            before = text.left(open);
            name = text.substr(open + 1, i - open - 1);
            after = text.mid(i + 1);
            return true;
        }
    }
    return false;
}

str expand_brace_placeholders(const str& text, const std::map<str, str>& values) {
    str out, rest = text, before, name, after;
    while (find_brace_placeholder(rest, before, name, after)) {
        out += before;
        auto value = values.find(name.trim_set(name_blanks).to_lower());
        if (value != values.end()) out += value->second;
        rest = after;
    }
    out += rest;
    return out;
}

void split_quoted_words(const str& text, std::vector<str>& words) {
    str word;
    bool quoted = false;
    for (int i = 0; i < text.length(); ++i) {
        char c = static_cast<char>(text.at(i));
        if (c == '\\' && i + 1 < text.length()) {
            word += c;
            word += static_cast<char>(text.at(++i));
        } else if (c == '"') {
            quoted = !quoted;
            word += c;
        } else if (c == ' ' && !quoted) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
}

str choose_enumerated_value(const str& value, const str& spec) {
    str lower = spec.to_lower();
    int colon = lower.find_char(':');
    str fallback = colon < 0 ? lower : lower.left(colon);
    str candidate = value.empty() ? fallback : value;
    if (colon < 0) return candidate;
    for (const str& choice : split(lower.mid(colon + 1), '/'))
        if (choice == candidate) return candidate;
    return fallback;
}

bool all_flags_true(const std::vector<int32_t>& flags) {
    for (int32_t f : flags)
        if (f != 1) return false;
    return true;
}

str element_or_empty(const std::vector<str>& elements, int32_t index) {
    return index < 0 || static_cast<size_t>(index) >= elements.size() ? str() : elements[static_cast<size_t>(index)];
}

str escape_for_format(const str& value, const str& format) {
    if (format == "xml") return xml_escape(value);
    if (format == "json") return json_escape(value);
    return value;
}

str escape_value_marked(const str& value, const str& format, const str& output, secret_ranges& secrets) {
    str escaped = escape_for_format(value, format);
    if (!escaped.empty()) secrets[output.length()] = escaped.length();
    return escaped;
}
