#include "core/xml.h"

#include <string_view>

#include "core/escape.h"

namespace {
using view = std::string_view;

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == ':' || c == '_';
}

str xml_unquote_value(const str& value) {
    int n = value.length();
    if (n == 0) return value;
    int first = value.at(0), last = value.at(n - 1);
    if ((first == '"' && last == '"') || (first == '\'' && last == '\'')) {
        str inner = value.substr(1, n - 2);
        return inner.contains_char('&') ? xml_unescape(inner) : inner;
    }
    return value;
}

str xml_quote_value(const str& value) {
    str out("\"");
    bool special =
        value.contains_char('"') || value.contains_char('&') || value.contains_char('<') || value.contains_char('>');
    out += special ? xml_escape(value) : value;
    out += '"';
    return out;
}
}  // namespace

xml_node::xml_node(const str& text, int mode) {
    if (mode != 1) {
        parse(text.trim_set(whitespace_str));
        return;
    }
    str rest(text);
    while (!rest.empty()) {
        parse(xml_next_element(rest));
        if (!name_.empty()) return;
        attributes_.clear();
        content_.clear();
        rest = rest.trim_set(whitespace_str);
    }
}

xml_node::xml_node(bool indent) : indent_(indent) {}

xml_node::xml_node(const str& name, const str& text) : name_(name), content_(xml_escape(text)) {}

void xml_node::parse(const str& text) {
    view v = text.view();
    size_t n = v.size(), i = 0;
    while (i < n && is_blank(v[i])) ++i;
    if (i >= n || v[i] != '<') return;
    ++i;
    while (i < n && is_blank(v[i])) ++i;
    if (i < n && (v[i] == '?' || v[i] == '!')) return;
    size_t name_start = i;
    while (i < n && is_name_byte(v[i])) ++i;
    name_ = text.substr(static_cast<int>(name_start), static_cast<int>(i - name_start));
    while (i < n && is_blank(v[i])) ++i;
    size_t attribute_start = i;
    bool in_value = false;
    auto end_attribute = [&](size_t end) {
        str a = text.substr(static_cast<int>(attribute_start), static_cast<int>(end - attribute_start))
                    .trim_set(whitespace_str);
        if (!a.empty()) attributes_.push_back(a);
    };
    bool tag_closed = false;
    while (i < n && !tag_closed) {
        char c = v[i];
        if (c == '"') {
            in_value = !in_value;
        } else if (!in_value && is_blank(c)) {
            end_attribute(i);
            attribute_start = i + 1;
        } else if (!in_value && (c == '/' || c == '>')) {
            end_attribute(i);
            i += c == '/' ? 2 : 1;
            tag_closed = true;
            continue;
        }
        ++i;
    }
    if (!tag_closed) {
        end_attribute(n);
        return;
    }
    if (i > n) i = n;
    size_t last_open = v.rfind('<');
    if (last_open != view::npos && last_open >= i)
        content_ = text.substr(static_cast<int>(i), static_cast<int>(last_open - i));
}

str xml_node::text() const { return xml_unescape(content_); }

str xml_node::attribute(const str& name) const {
    for (const str& a : attributes_)
        if (a.field(0, '=') == name) return xml_unquote_value(a.from_field(1, '='));
    return str();
}

void xml_node::child_values(int count, const str* const* names, str* const* outputs, bool texts) const {
    str buffer(content_);
    while (!buffer.empty()) {
        xml_node child(xml_next_element(buffer), 0);
        if (child.name_.empty()) continue;
        for (int k = 0; k < count; ++k) {
            if (child.name_ == *names[k]) {
                *outputs[k] = texts ? child.text() : child.content_;
                break;
            }
        }
    }
}

void xml_node::get_child_texts(const str& n1, str& v1) const {
    const str* n[] = {&n1};
    str* v[] = {&v1};
    child_values(1, n, v, true);
}
void xml_node::get_child_texts(const str& n1, str& v1, const str& n2, str& v2) const {
    const str* n[] = {&n1, &n2};
    str* v[] = {&v1, &v2};
    child_values(2, n, v, true);
}
void xml_node::get_child_texts(const str& n1, str& v1, const str& n2, str& v2, const str& n3, str& v3) const {
    const str* n[] = {&n1, &n2, &n3};
    str* v[] = {&v1, &v2, &v3};
    child_values(3, n, v, true);
}
void xml_node::get_child_texts(const str& n1, str& v1, const str& n2, str& v2, const str& n3, str& v3, const str& n4,
                               str& v4) const {
    const str* n[] = {&n1, &n2, &n3, &n4};
    str* v[] = {&v1, &v2, &v3, &v4};
    child_values(4, n, v, true);
}
void xml_node::get_child_texts(const str& n1, str& v1, const str& n2, str& v2, const str& n3, str& v3, const str& n4,
                               str& v4, const str& n5, str& v5) const {
    const str* n[] = {&n1, &n2, &n3, &n4, &n5};
    str* v[] = {&v1, &v2, &v3, &v4, &v5};
    child_values(5, n, v, true);
}
void xml_node::get_child_contents(const str& n1, str& v1) const {
    const str* n[] = {&n1};
    str* v[] = {&v1};
    child_values(1, n, v, false);
}
void xml_node::get_child_contents(const str& n1, str& v1, const str& n2, str& v2) const {
    const str* n[] = {&n1, &n2};
    str* v[] = {&v1, &v2};
    child_values(2, n, v, false);
}
void xml_node::get_child_contents(const str& n1, str& v1, const str& n2, str& v2, const str& n3, str& v3) const {
    const str* n[] = {&n1, &n2, &n3};
    str* v[] = {&v1, &v2, &v3};
    child_values(3, n, v, false);
}
void xml_node::get_child_contents(const str& n1, str& v1, const str& n2, str& v2, const str& n3, str& v3, const str& n4,
                                  str& v4) const {
    const str* n[] = {&n1, &n2, &n3, &n4};
    str* v[] = {&v1, &v2, &v3, &v4};
    child_values(4, n, v, false);
}
void xml_node::get_child_contents(const str& n1, str& v1, const str& n2, str& v2, const str& n3, str& v3, const str& n4,
                                  str& v4, const str& n5, str& v5) const {
    const str* n[] = {&n1, &n2, &n3, &n4, &n5};
    str* v[] = {&v1, &v2, &v3, &v4, &v5};
    child_values(5, n, v, false);
}

void xml_node::add_attribute(const str& name, const str& value) {
    str a(name);
    a += '=';
    a += xml_quote_value(value);
    attributes_.push_back(a);
}

void xml_node::add_child(const xml_node& child) {
    str text = child.to_text(false);
    if (indent_) {
        while (!text.empty()) {
            content_.append("\r\n  ", 4);
            content_ += text.take_line();
        }
    } else {
        content_ += text;
    }
    has_children_ = true;
}

str xml_node::to_text(bool with_declaration) const {
    if (name_.empty()) return str();
    str out;
    if (with_declaration) out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
    out += '<';
    out += name_;
    for (const str& a : attributes_) {
        out += ' ';
        out += a;
    }
    if (content_.empty()) {
        out.append("/>", 2);
        return out;
    }
    out += '>';
    out += content_;
    if (indent_ && has_children_) out += crlf_str;
    out.append("</", 2);
    out += name_;
    out += '>';
    return out;
}

str xml_next_element(str& buffer) {
    view v = buffer.view();
    int depth = 0;
    char prev = 0;
    bool have_prev = false;
    for (size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        if (have_prev && prev == '<') depth += c == '/' ? -1 : 1;
        if (c == '>') {
            bool complete;
            if (have_prev && (prev == '/' || prev == '?' || prev == '-'))
                complete = depth-- == 1;
            else
                complete = depth == 0;
            if (complete) {
                str element = buffer.left(static_cast<int>(i + 1));
                buffer = buffer.mid(static_cast<int>(i + 1));
                return element;
            }
        }
        prev = c;
        have_prev = true;
    }
    str element(buffer);
    buffer.clear();
    return element;
}

str xml_next_plain_element(str& buffer) {
    view v = buffer.view();
    str start_tag, closing_tag;
    bool start_done = false, in_closing = false;
    for (size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        if (!start_done) {
            if (!start_tag.empty() || c == '<') start_tag += c;
            if (c == '>' && !start_tag.empty()) start_done = true;
        } else if (in_closing) {
            closing_tag += c;
            if (c == '>') in_closing = false;
        } else if (c == '/' && i > 0 && v[i - 1] == '<') {
            closing_tag = "<";
            in_closing = true;
        }
        if (start_tag == closing_tag && !in_closing) {
            str element = buffer.left(static_cast<int>(i + 1));
            buffer = buffer.mid(static_cast<int>(i + 1));
            return element;
        }
    }
    buffer.clear();
    return str();
}
