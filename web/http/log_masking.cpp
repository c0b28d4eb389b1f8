/*
 * Copies messages for the log with the values under secret names replaced by log_mask and the
 * other text kept as written. mask_message splits a message into head and body; mask_head treats
 * the request line's query and the secret headers, and mask_body picks the JSON or form variant by
 * content type. mask_xml is an entry of its own. JSON and XML that cannot be parsed are replaced
 * by a note of their size, since the secrets in them could not be located. Names are judged by
 * is_secret_name in all three formats.
 */
#include "web/http/log_masking.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "core/escape.h"
#include "core/form_text.h"
#include "core/format.h"
#include "core/message_framing.h"

namespace {

// Searched for inside the lower-cased name, so entries must be lower case. "web_pass" and
// "Authorization" match, and so does "keyboard": a short word here masks more than it seems.
const char* const secret_words[] = {"pass", "pin", "secret", "token", "auth", "hash", "key"};
const char* const secret_headers[] = {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie"};

// A JSON text read from `at`; every function returns false for text that
// is no JSON.
struct json_reader {
    // A reference, so the text must outlive the reader.
    const str& text;
    int at = 0;

    int peek() const { return text.at(at); }
    bool done() const { return at >= text.length(); }
    void blanks() {
        while (!done() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n')) ++at;
    }
    // A string; its text with the escapes of ASCII characters decoded into
    // `decoded` (others as '?'), enough to recognise a member name.
    bool string(str* decoded) {
        // Starts on the opening quote and ends behind the closing one. On false the position is
        // left wherever the reading stopped.
        if (peek() != '"') return false;
        ++at;
        while (!done()) {
            int c = text.at(at++);
            if (c == '"') return true;
            if (c != '\\') {
                if (decoded) *decoded += static_cast<char>(c);
                continue;
            }
            if (done()) return false;
            // Apart from u, the character after a backslash is taken as it stands, so an escaped
            // quote does not end the string; "\n" yields the letter n.
            int e = text.at(at++);
            if (e == 'u') {
                if (at + 4 > text.length()) return false;
                int v = 0;
                for (int i = 0; i < 4; ++i) {
                    int h = text.at(at++);
                    int d = h >= '0' && h <= '9'   ? h - '0'
                            : h >= 'a' && h <= 'f' ? h - 'a' + 10
                            : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                   : -1;
                    if (d < 0) return false;
                    v = v * 16 + d;
                }
                if (decoded) *decoded += static_cast<char>(v < 0x80 ? v : '?');
            } else if (decoded) {
                *decoded += static_cast<char>(e);
            }
        }
        return false;
    }
    bool scalar() {
        // Accepts a run of the characters that numbers, true, false and null are made of, without
        // checking its form: "1.2.3" passes. An empty run is refused, which also stops callers at
        // a missing value.
        int start = at;
        while (!done()) {
            int c = peek();
            bool part =
                (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == '+' || c == '.' || c == 'E';
            if (!part) break;
            ++at;
        }
        return at > start;
    }
    // Passes over one value.
    bool skip(int depth) {
        // Limits the recursion, so deeply nested text cannot use up the stack.
        if (depth > log_mask_max_depth) return false;
        blanks();
        if (done()) return false;
        int c = peek();
        if (c == '"') return string(nullptr);
        if (c != '{' && c != '[') return scalar();
        bool object = c == '{';
        ++at;
        blanks();
        // Tested before the first member only; after a comma a value has to follow, so "[1,]" is
        // refused.
        if (peek() == (object ? '}' : ']')) {
            ++at;
            return true;
        }
        for (;;) {
            blanks();
            if (object) {
                if (!string(nullptr)) return false;
                blanks();
                if (peek() != ':') return false;
                ++at;
            }
            if (!skip(depth + 1)) return false;
            blanks();
            if (peek() == ',') {
                ++at;
                continue;
            }
            if (peek() != (object ? '}' : ']')) return false;
            ++at;
            return true;
        }
    }
};

// Whether the object at `from` has the member "action" with the value
// "auth".
bool is_auth_action(const str& text, int from, int depth) {
    // Reads ahead with a reader of its own and leaves the caller's position alone. This is needed
    // because "action" may stand after the "value" it makes secret, as in
    // {"value":"12","action":"auth"}.
    json_reader r{text, from};
    ++r.at;
    for (;;) {
        r.blanks();
        if (r.peek() == '}') return false;
        str name;
        if (!r.string(&name)) return false;
        r.blanks();
        if (r.peek() != ':') return false;
        ++r.at;
        r.blanks();
        int value = r.at;
        if (!r.skip(depth + 1)) return false;
        if (name == "action") {
            json_reader v{text, value};
            str action;
            if (v.string(&action) && action == "auth") return true;
        }
        r.blanks();
        if (r.peek() != ',') return false;
        ++r.at;
    }
}

// Copies one value from the reader to `out`, masked.
bool mask_value(json_reader& r, int depth, str& out) {
    int blank = r.at;
    r.blanks();
    out += r.text.substr(blank, r.at - blank);
    int start = r.at;
    int c = r.peek();
    // A plain value is copied here; a secret one does not get this far, as the loop below masks it
    // at its member.
    if (c != '{' && c != '[') {
        if (!r.skip(depth)) return false;
        out += r.text.substr(start, r.at - start);
        return true;
    }
    if (depth > log_mask_max_depth) return false;
    bool object = c == '{';
    bool auth = object && is_auth_action(r.text, start, depth);
    ++r.at;
    out += static_cast<char>(c);
    for (;;) {
        int gap = r.at;
        r.blanks();
        if (r.peek() == (object ? '}' : ']')) {
            ++r.at;
            out += r.text.substr(gap, r.at - gap);
            return true;
        }
        bool secret = false;
        if (object) {
            str name;
            if (!r.string(&name)) return false;
            r.blanks();
            if (r.peek() != ':') return false;
            ++r.at;
            secret = is_secret_name(name) || (auth && name == "value");
        }
        out += r.text.substr(gap, r.at - gap);
        if (secret) {
            int blank = r.at;
            r.blanks();
            out += r.text.substr(blank, r.at - blank);
            // A secret value is passed over whole, an object or array included, and one quoted
            // mask takes its place, so the output stays JSON.
            if (!r.skip(depth + 1)) return false;
            out += '"';
            out += log_mask;
            out += '"';
        } else if (!mask_value(r, depth + 1, out)) {
            return false;
        }
        int after = r.at;
        r.blanks();
        if (r.peek() == ',') {
            ++r.at;
            out += r.text.substr(after, r.at - after);
            continue;
        }
        if (r.peek() != (object ? '}' : ']')) return false;
        ++r.at;
        out += r.text.substr(after, r.at - after);
        return true;
    }
}

// One element of an XML text being masked: where its content lies, its
// parent (-1 at the top) and whether the content is masked.
struct xml_element {
    // Offsets into the text, the end exclusive; both are equal for an element without content.
    int content_begin = 0;
    int content_end = 0;
    // An index, not a pointer: the vector moves its elements as it grows.
    int parent = -1;
    str local_name;
    bool secret_sibling = false;  // a child Name or Parameter holds a secret name
};

// The end of the tag that starts at `at` ('<'), past its '>' (quoted
// attribute values skipped); -1 when the text ends first.
int xml_tag_end(const str& text, int at) {
    char quote = 0;
    for (int i = at + 1; i < text.length(); ++i) {
        char c = text.at(i);
        if (quote) {
            // The quote character that opened a value must also close it, so an apostrophe or ">"
            // inside double quotes is passed over.
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return -1;
}

// The end of a comment, declaration, processing instruction or CDATA
// section starting at `at`; -1 when it is not closed.
int xml_markup_end(const str& text, int at) {
    const char* close = text.substr(at, 4) == "<!--"        ? "-->"
                        : text.substr(at, 9) == "<![CDATA[" ? "]]>"
                        : text.at(at + 1) == '?'            ? "?>"
                                                            : ">";
    size_t found = text.view().find(close, static_cast<size_t>(at) + 2);
    return found == std::string_view::npos ? -1 : static_cast<int>(found + strlen(close));
}

// The elements of the text in document order; false when its tags do not
// nest and match.
bool read_xml_elements(const str& text, std::vector<xml_element>& elements) {
    // Together with the parent links this works as a stack: opening a tag moves it to the new
    // element, closing one moves it back to the parent.
    int open = -1;  // innermost open element
    size_t next = 0;
    while ((next = text.view().find('<', next)) != std::string_view::npos) {
        int at = static_cast<int>(next);
        if (at + 1 >= text.length()) return false;
        char first = text.at(at + 1);
        int end = first == '!' || first == '?' ? xml_markup_end(text, at) : xml_tag_end(text, at);
        if (end < 0) return false;
        next = static_cast<size_t>(end);
        // Skipped as a whole, so a "<" inside a comment or CDATA section is not taken for a tag;
        // the bytes still lie in the enclosing element's content.
        if (first == '!' || first == '?') continue;
        int name_end = at + 1 + (first == '/');
        while (name_end < end - 1 && !strchr(" \t\r\n/>", text.at(name_end))) ++name_end;
        str name = text.substr(at + 1 + (first == '/'), name_end - at - 1 - (first == '/'));
        // The namespace prefix is dropped: "x:Pin" is kept and compared as "Pin".
        int colon = name.find_char(':');
        str local = colon < 0 ? name : name.mid(colon + 1);
        if (first == '/') {
            if (open < 0 || elements[static_cast<size_t>(open)].local_name != local) return false;
            xml_element& closed = elements[static_cast<size_t>(open)];
            closed.content_end = at;
            open = closed.parent;
        } else {
            xml_element element{end, end, open, local, false};
            bool empty = text.at(end - 2) == '/';
            elements.push_back(element);
            if (!empty) open = static_cast<int>(elements.size()) - 1;
        }
    }
    return open < 0 && !elements.empty();
}

bool is_secret_header(const str& name) {
    for (const char* h : secret_headers)
        if (name.equals_nocase(h)) return true;
    return false;
}

// The request line with the query of its target masked.
str mask_request_line(const str& line) {
    int query = line.find_char('?');
    if (query < 0) return line;
    int end = query + 1;
    while (end < line.length() && line.at(end) != ' ') ++end;
    // Masks up to the space before the version: "GET /a?pin=12&x=1 HTTP/1.1" keeps the path,
    // "pin=" and "x=1".
    return line.left(query + 1) + mask_params(line.substr(query + 1, end - query - 1)) + line.mid(end);
}

}  // namespace

bool is_secret_name(const str& name) {
    str lower = name.to_lower();
    for (const char* w : secret_words)
        if (lower.find(str(w)) >= 0) return true;
    return false;
}

str mask_params(const str& text) {
    str out;
    int at = 0;
    // The `<=` gives an empty text or one ending in "&" a last empty piece; `at` then lies past
    // the end and the loop stops.
    while (at <= text.length()) {
        int end = at;
        while (end < text.length() && text.at(end) != '&') ++end;
        str pair = text.substr(at, end - at);
        int eq = pair.find_char('=');
        // The name is decoded for the test, so "p%61ss" counts as "pass"; the output keeps it as
        // written.
        if (eq >= 0 && is_secret_name(url_decode_form(pair.left(eq), false)))
            out += pair.left(eq + 1) + str(log_mask);
        else
            out += pair;
        if (end < text.length()) out += '&';
        at = end + 1;
    }
    return out;
}

str mask_json(const str& text) {
    json_reader r{text};
    str out;
    // `out` may be half filled at this point and is dropped.
    if (!mask_value(r, 0, out)) return str("(%d bytes of JSON)", format_arg_int(text.length()));
    out += text.mid(r.at);
    return out;
}

str mask_xml(const str& text) {
    std::vector<xml_element> elements;
    if (!read_xml_elements(text, elements)) return str("(%d bytes of XML)", format_arg_int(text.length()));
    bool top_secret_sibling = false;
    // Marks the parents in a pass of its own, because a Value may come before the Name that makes
    // it secret: with the Name "AdminPin", the Value beside it is masked in either order.
    for (const xml_element& e : elements) {
        if (!e.local_name.equals_nocase("Name") && !e.local_name.equals_nocase("Parameter")) continue;
        if (!is_secret_name(xml_unescape(text.substr(e.content_begin, e.content_end - e.content_begin)))) continue;
        if (e.parent < 0)
            top_secret_sibling = true;
        else
            elements[static_cast<size_t>(e.parent)].secret_sibling = true;
    }
    str out;
    int at = 0;
    for (xml_element& e : elements) {
        bool sibling = e.parent < 0 ? top_secret_sibling : elements[static_cast<size_t>(e.parent)].secret_sibling;
        bool secret = is_secret_name(e.local_name) || (e.local_name.equals_nocase("Value") && sibling);
        // Elements come in document order, so one that starts before `at` lies within content
        // masked already. Empty content gets no mask.
        if (!secret || e.content_begin < at || e.content_end == e.content_begin) continue;
        out += text.substr(at, e.content_begin - at);
        out += log_mask;
        at = e.content_end;
    }
    out += text.mid(at);
    return out;
}

str mask_head(const str& head) {
    str out;
    int at = 0;
    bool first = true;
    while (at < head.length()) {
        int end = at;
        while (end < head.length() && head.at(end) != '\n') ++end;
        if (end < head.length()) ++end;
        str line = head.substr(at, end - at);
        at = end;
        if (first) {
            // Blank lines before a request belong to none.
            if (line.trim_set(whitespace_str).empty()) {
                // `first` stays set, so the next line with text is still taken as the request
                // line.
                out += line;
                continue;
            }
            out += mask_request_line(line);
            first = false;
            continue;
        }
        int colon = line.find_char(':');
        if (colon > 0 && is_secret_header(line.left(colon).trim_set(whitespace_str))) {
            // The line ending is set apart and put back after the mask, so "Cookie: a=1\r\n" keeps
            // its "\r\n".
            int ending = line.length();
            while (ending > 0 && (line.at(ending - 1) == '\r' || line.at(ending - 1) == '\n')) --ending;
            out += line.left(colon + 1) + str(" ") + str(log_mask) + line.mid(ending);
        } else {
            out += line;
        }
    }
    return out;
}

str mask_body(const str& content_type, const str& body) {
    // Without this an empty JSON body would be logged as "(0 bytes of JSON)".
    if (body.empty()) return body;
    str type = content_type.field(0, ';').trim_set(whitespace_str).to_lower();
    // Finds "application/problem+json" as well; parameters such as "; charset=utf-8" were cut off
    // above.
    if (type.find(str("json")) >= 0) return mask_json(body);
    if (type == "application/x-www-form-urlencoded") return mask_params(body);
    return body;
}

str mask_message(const str& message) {
    int end = message_head_end(message);
    // With 0 for the end of the head, the whole text is masked line by line as a head.
    if (end == 0) return mask_head(message);
    str head = message.left(end);
    return mask_head(head) + mask_body(header_value(head, "Content-Type", {}, ':', whitespace_str.view()), message.mid(end));
}
