/*
 * Reads and writes XML without building a tree: a node keeps its name, its attributes as raw
 * name="value" pieces and its content as raw markup. Reading cuts one element off a buffer at a
 * time and parses its start tag; children are parsed anew from the content whenever they are asked
 * for. Writing goes the other way, a child being turned into text and appended to its parent's
 * content. The reader reports no errors, so a separate check judges a whole document by the rules
 * this reader depends on; the constructors do not call it.
 */
#include "core/xml.h"

#include <string_view>

#include "core/ascii_text.h"
#include "core/escape.h"
#include "core/format.h"

namespace {
using view = std::string_view;

// ASCII only: a byte beyond it ends the name.
inline bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == ':' || c == '_';
}

// Entities are resolved only inside a matching pair of quotes; a value without them comes back as
// it is.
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

// Mode 1 takes elements off the text until one has a name, which passes over a declaration or
// comment in front: of "<?xml ...?><a/>" the first piece leaves the name empty and the second
// gives "a". Any other mode parses the whole text as one element.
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

// The content is held escaped, as it would stand in a document; text() undoes this.
xml_node::xml_node(const str& name, const str& text) : name_(name), content_(xml_escape(text)) {}

void xml_node::parse(const str& text) {
    view v = text.view();
    size_t n = v.size(), i = 0;
    while (i < n && ascii_space(v[i])) ++i;
    if (i >= n || v[i] != '<') return;
    ++i;
    while (i < n && ascii_space(v[i])) ++i;
    // Leaves the name empty, the mark by which callers skip declarations and comments.
    if (i < n && (v[i] == '?' || v[i] == '!')) return;
    size_t name_start = i;
    while (i < n && is_name_byte(v[i])) ++i;
    name_ = text.substr(static_cast<int>(name_start), static_cast<int>(i - name_start));
    while (i < n && ascii_space(v[i])) ++i;
    size_t attribute_start = i;
    bool in_value = false;
    // Stores the piece between two separators. Runs of blanks give empty pieces, which are
    // dropped.
    auto end_attribute = [&](size_t end) {
        str a = text.substr(static_cast<int>(attribute_start), static_cast<int>(end - attribute_start))
                    .trim_set(whitespace_str);
        if (!a.empty()) attributes_.push_back(a);
    };
    bool tag_closed = false;
    while (i < n && !tag_closed) {
        char c = v[i];
        // Only double quotes open a value, within which blanks, "/" and ">" separate nothing.
        if (c == '"') {
            in_value = !in_value;
        } else if (!in_value && ascii_space(c)) {
            end_attribute(i);
            attribute_start = i + 1;
        } else if (!in_value && (c == '/' || c == '>')) {
            end_attribute(i);
            // Steps over "/>" as two bytes or ">" as one. With a "/" as the last byte this lands
            // past the end, hence the clamp to n below.
            i += c == '/' ? 2 : 1;
            tag_closed = true;
            continue;
        }
        ++i;
    }
    // The text ended inside the start tag: the last piece still counts as an attribute and the
    // content stays empty.
    if (!tag_closed) {
        end_attribute(n);
        return;
    }
    if (i > n) i = n;
    // The content runs up to the last "<" of the text, whatever end tag stands there. In <a
    // x="1">hi</a> the start tag ends at i = 9 and the last "<" is at 11, so the content is "hi".
    // For "<a/>" the last "<" lies before i and there is none.
    size_t last_open = v.rfind('<');
    if (last_open != view::npos && last_open >= i)
        content_ = text.substr(static_cast<int>(i), static_cast<int>(last_open - i));
}

str xml_node::text() const { return xml_unescape(content_); }

str xml_node::attribute(const str& name) const {
    // The first match wins, and a missing attribute gives the same empty text as an empty one.
    for (const str& a : attributes_)
        if (a.field(0, '=') == name) return xml_unquote_value(a.from_field(1, '='));
    return str();
}

// Goes through the direct children on a copy of the content, since cutting elements off uses up
// the buffer. An output whose name does not occur keeps its old value, so callers set defaults
// beforehand; of several children with one name the last one stays. If a name is listed twice, the
// first entry alone is filled.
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

// These overloads pair names and outputs by position and give the text with its entities resolved.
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
// As above, but the outputs receive the raw markup, which can be parsed further for grandchildren.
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

// Appends without looking for the name, so after a second call with one name attribute() still
// finds the first value.
void xml_node::add_attribute(const str& name, const str& value) {
    str a(name);
    a += '=';
    a += xml_quote_value(value);
    attributes_.push_back(a);
}

// The child is copied as text at this moment; later changes to it do not reach the parent.
void xml_node::add_child(const xml_node& child) {
    str text = child.to_text(false);
    if (indent_) {
        // Every line of the child moves two blanks in, so the lines of an indented child's own
        // children end up four blanks in.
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
    // A node without a name gives nothing, not even the declaration.
    if (name_.empty()) return str();
    str out;
    if (with_declaration) out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
    out += '<';
    out += name_;
    // The pieces already carry their quotes and escapes, as the content does, so nothing is
    // escaped here.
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
    // Only with children: a line break added after plain text would become part of that text.
    if (indent_ && has_children_) out += crlf_str;
    out.append("</", 2);
    out += name_;
    out += '>';
    return out;
}

// Cuts the first complete element off the buffer, with whatever stands before it. Depth rises at
// "<" and falls at "</"; a ">" after "/", "?" or "-" closes its own tag. In "<a><b/></a>" it goes
// 1, 2, back to 1 at "/>", then 0 at "</a>", whose ">" completes the element.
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
            // The old depth is compared and then lowered: only a self-closed tag at depth 1 is an
            // element of its own.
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
    // No complete element: the rest is handed out and the buffer emptied, so that loops running
    // until it is empty come to an end.
    str element(buffer);
    buffer.clear();
    return element;
}

// Finds the end tag by text search, without counting depth: the element ends at the first match.
// Without a start or end tag the buffer is emptied and the result is empty.
str xml_take_element(str& buffer) {
    int open = buffer.find_char('<');
    int close = open < 0 ? -1 : buffer.mid(open).find_char('>');
    if (close < 0) {
        buffer.clear();
        return str();
    }
    str start_tag = buffer.substr(open, close + 1);
    // The start tag's text with "/" put in: "<b>" gives "</b>".
    str end_tag = str("</") + start_tag.mid(1);
    int after_start = open + close + 1;
    int end = buffer.mid(after_start).find(end_tag);
    if (end < 0) {
        buffer.clear();
        return str();
    }
    // For "x<b>1</b>y" open is 1, close 2, after_start 4 and end 1, so 4 + 1 + 4 = 9 bytes are
    // taken and "y" remains.
    int taken = after_start + end + end_tag.length();
    str element = buffer.left(taken);
    buffer = buffer.mid(taken);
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
            // The "/" is left out, so "</b>" is collected as "<b>" and can be compared with the
            // start tag directly. An inner "</i>" gives "<i>", which differs, and the scan goes
            // on.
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

namespace {
bool is_tag_end_mark(char c) { return c == '/' || c == '?' || c == '-'; }

// Stricter than the reader's own name scan, which also lets a digit, "-" or "." come first.
bool is_name_start(char c) { return is_name_byte(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.'; }

// The end of a name that starts at i (i itself when none does).
size_t name_end(view v, size_t i) {
    if (i >= v.size() || !is_name_start(v[i])) return i;
    while (i < v.size() && is_name_byte(v[i])) ++i;
    return i;
}

// The end of the reference that starts with the "&" at i; 0 when it is none
// the reader may take.
size_t reference_end(view v, size_t i) {
    size_t semi = v.find(';', i);
    // The ";" may stand at most 12 bytes after the "&", so a distant one does not count. The
    // result 0 is free to mean none, since a real end lies past the "&".
    if (semi == view::npos || semi - i > 12) return 0;
    view r = v.substr(i + 1, semi - i - 1);
    for (view entity : {"amp", "lt", "gt", "quot", "apos", "aquot"})
        if (r == entity) return semi + 1;
    if (r.size() < 2 || r[0] != '#') return 0;
    bool hex = r[1] == 'x';
    size_t k = hex ? 2 : 1;
    // "&#x;" has no digits and is refused; "&#x41;" passes with the digits 4 and 1.
    if (k == r.size()) return 0;
    for (; k < r.size(); ++k) {
        char c = r[k];
        bool digit = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!digit) return 0;
    }
    return semi + 1;
}

// The position counts from 0 in the whole text, a byte-order mark included.
str problem_at(const char* what, size_t at) {
    return str("%s at byte %d", format_arg_cstr(what), format_arg_int(static_cast<int32_t>(at)));
}
}  // namespace

// One pass that returns the first problem found, or the empty text when there is none. Each turn
// of the main loop either moves i forward past a checked piece or returns.
str xml_document_problem(const str& text) {
    view v = text.view();
    const size_t n = v.size();
    // UTF-16: a byte-order mark, or a zero byte beside the first "<".
    if (n >= 2 && ((v[0] == '\xff' && v[1] == '\xfe') || (v[0] == '\xfe' && v[1] == '\xff') ||
                   (v[0] == '<' && v[1] == 0) || (v[0] == 0 && v[1] == '<')))
        return str("UTF-16 text, not UTF-8");
    size_t i = v.starts_with("\xef\xbb\xbf") ? 3 : 0;
    // The names of the elements still open, outermost first. They are views into text, not copies.
    std::vector<view> open;
    bool root_seen = false;
    // The reader ends an element at a ">" after "/", "?" or "-" wherever it
    // stands; in text and attribute values such a ">" must be escaped.
    auto ends_tag_early = [&](size_t at) { return v[at] == '>' && at > 0 && is_tag_end_mark(v[at - 1]); };
    while (i < n) {
        char c = v[i];
        if (c != '<') {
            if (open.empty()) {
                if (!ascii_space(c)) return problem_at("text outside the root element", i);
                ++i;
            } else if (c == '&') {
                size_t e = reference_end(v, i);
                if (e == 0) return problem_at("a bare \"&\"", i);
                i = e;
            } else {
                if (ends_tag_early(i)) return problem_at("a \">\" after \"/\", \"?\" or \"-\" in text", i);
                ++i;
            }
            continue;
        }
        view rest = v.substr(i);
        // A comment or processing instruction: its body holds no "<" or ">"
        // (the reader would count them as tags).
        auto skip_to = [&](view close, size_t open_length, const char* what) -> str {
            // The search starts behind the opening mark, so the dashes of "<!--" cannot also serve
            // as its end.
            size_t e = v.find(close, i + open_length);
            if (e == view::npos) return problem_at(what, i);
            size_t inner = v.find_first_of("<>", i + open_length);
            // The closing mark's own ">" lies after e, so only brackets within the body are
            // caught; with no bracket at all inner is npos, which is not below e.
            if (inner < e) return problem_at("a \"<\" or \">\" inside a comment or processing instruction", inner);
            i = e + close.size();
            return str();
        };
        if (rest.starts_with("<?")) {
            str problem = skip_to("?>", 2, "an unclosed processing instruction");
            if (!problem.empty()) return problem;
            continue;
        }
        if (rest.starts_with("<!--")) {
            // Kept now because skip_to moves i.
            size_t body = i + 4;
            str problem = skip_to("-->", 4, "an unclosed comment");
            if (!problem.empty()) return problem;
            // XML allows no "--" inside a comment, nor "-" before its end.
            size_t dashes = v.find("--", body);
            // i - 3 is where "-->" begins. In "<!--a--->" that is 6, while the first "--" is at 5,
            // so the comment is refused.
            if (dashes < i - 3) return problem_at("a \"--\" inside a comment", dashes);
            continue;
        }
        // Must come after the comment test, as "<!--" begins with "<!" too.
        if (rest.starts_with("<!")) return problem_at("a CDATA section or declaration, which the reader does not read", i);
        if (rest.starts_with("</")) {
            size_t b = i + 2, e = name_end(v, b);
            view name = v.substr(b, e - b);
            // Elements close in the reverse order of their opening: in "<a><b></a>" the end tag
            // meets "b" on top and is reported.
            if (open.empty() || name != open.back()) return problem_at("an end tag that closes no open element", i);
            while (e < n && ascii_space(v[e])) ++e;
            if (e >= n || v[e] != '>') return problem_at("an unclosed end tag", i);
            open.pop_back();
            i = e + 1;
            continue;
        }
        // A start tag.
        if (root_seen && open.empty()) return problem_at("a second root element", i);
        size_t b = i + 1, e = name_end(v, b);
        if (e == b) return problem_at("a \"<\" that starts no tag", i);
        view name = v.substr(b, e - b);
        size_t k = e;
        bool closed = false, empty_element = false;
        // Each turn reads the end of the tag or one attribute. Running out of text leaves closed
        // false, which is reported below.
        while (k < n && !closed) {
            // Where the blanks before the attribute began; if k has not moved from here there were
            // none, as before b in a="1"b="2".
            size_t blanks = k;
            while (k < n && ascii_space(v[k])) ++k;
            if (k >= n) break;
            if (v[k] == '>') {
                closed = true;
            } else if (v[k] == '/' && k + 1 < n && v[k + 1] == '>') {
                closed = empty_element = true;
                // Together with the step at the loop's end this passes both bytes of "/>".
                ++k;
            } else {
                // name="value" after at least one blank, no blank around
                // "=" (the reader splits attributes at blanks).
                size_t ae = name_end(v, k);
                if (ae == k || blanks == k) return problem_at("a malformed attribute", k);
                k = ae;
                if (k >= n || v[k] != '=') return problem_at("an attribute without a value", k);
                ++k;
                if (k >= n || (v[k] != '"' && v[k] != '\'')) return problem_at("an attribute value without quotes", k);
                char quote = v[k++];
                while (k < n && v[k] != quote) {
                    if (v[k] == '<') return problem_at("a \"<\" in an attribute value", k);
                    // The reader knows only double quotes: a single-quoted
                    // value ends at a blank, "/", ">" or '"'.
                    if (ends_tag_early(k) ||
                        (quote == '\'' && (ascii_space(v[k]) || v[k] == '/' || v[k] == '>' || v[k] == '"')))
                        return problem_at("an attribute value that the reader would cut short", k);
                    if (v[k] == '&') {
                        // A reference is stepped over whole.
                        size_t r = reference_end(v, k);
                        if (r == 0) return problem_at("a bare \"&\"", k);
                        k = r;
                        continue;
                    }
                    ++k;
                }
                if (k >= n) break;
                ++k;
                continue;
            }
            ++k;
        }
        if (!closed) return problem_at("an unclosed start tag", i);
        root_seen = true;
        if (!empty_element) {
            // Tested before the push, so exactly xml_max_depth elements may be open at once. An
            // empty element is never pushed and needs no test.
            if (open.size() >= static_cast<size_t>(xml_max_depth)) return problem_at("elements nested too deeply", i);
            open.push_back(name);
        }
        i = k;
    }
    // Names the innermost element left open.
    if (!open.empty())
        return str("element <%s> is not closed at the end (the text ends early)",
                   format_arg_str(str(open.back().data(), static_cast<int>(open.back().size()))));
    // Reached by an empty text or one of only blanks, comments and processing instructions.
    if (!root_seen) return str("no root element");
    return str();
}
