#include "script/sip_text_parsers.h"

#include "core/encoding.h"

namespace {

const str white(" \t\r\n");

str trimmed(const str& text) { return text.trim_set(white); }

bool is_hex(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Header and parameter fields: "name=value" percent-decoded, empty names
// ignored, a later value replacing an earlier one.
void read_fields(const std::vector<str>& fields, size_t first, sip_text_map& into) {
    for (size_t k = first; k < fields.size(); ++k) {
        const str& field = fields[k];
        if (field.empty()) continue;
        int eq = field.find_char('=');
        str name = sip_percent_decode(eq < 0 ? field : field.left(eq));
        if (name.empty()) continue;
        str value;
        if (eq >= 0) {
            str rest = field.mid(eq + 1);
            int second = rest.find_char('=');
            value = sip_percent_decode(second < 0 ? rest : rest.left(second));
        }
        into[name] = value;
    }
}

// Every field between separators, empty ones included.
std::vector<str> split(const str& text, char separator) {
    std::vector<str> fields;
    int start = 0;
    for (int i = 0; i <= text.length(); ++i) {
        if (i < text.length() && text.at(i) != uint8_t(separator)) continue;
        fields.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return fields;
}

// Split outside double quotes (where a backslash makes the next byte
// literal); fields trimmed, the empty field after a trailing separator
// dropped.
std::vector<str> split_outside_quotes(const str& text, char separator) {
    std::vector<str> fields;
    bool quoted = false;
    int start = 0;
    int n = text.length();
    for (int i = 0; i < n; ++i) {
        int c = text.at(i);
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == uint8_t(separator)) {
            fields.push_back(trimmed(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    if (start < n || fields.empty()) fields.push_back(trimmed(text.mid(start)));
    return fields;
}

// Double quotes removed; inside quoted parts a backslash is removed and the
// byte after it taken literally.
str unquote_text(const str& text) {
    str out;
    bool quoted = false;
    int n = text.length();
    for (int i = 0; i < n; ++i) {
        int c = text.at(i);
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted && c == '\\' && i + 1 < n) {
            out.append(char(text.at(++i)));
        } else {
            out.append(char(c));
        }
    }
    return out;
}

// A double quote ends a quoted part unless a backslash stands before it.
bool ends_quote(const str& text, int i) { return text.at(i) == '"' && text.at(i - 1) != '\\'; }

}  // namespace

str sip_percent_decode(const str& text) {
    str out;
    int n = text.length();
    for (int i = 0; i < n; ++i) {
        int c = text.at(i);
        if (c != '%') {
            out.append(char(c));
        } else {
            if (i + 2 < n && is_hex(text.at(i + 1)) && is_hex(text.at(i + 2)))
                out.append(char(hex_digit_value(text.at(i + 1)) * 16 + hex_digit_value(text.at(i + 2))));
            i += 2;
        }
    }
    return out;
}

sip_uri_parts parse_sip_uri_parts(const str& text) {
    sip_uri_parts uri;
    uri.scheme = str("sip");
    str rest = text;
    for (int i = 0; i < text.length(); ++i) {
        int c = text.at(i);
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (c == ':') {
            uri.scheme = text.left(i).to_lower();
            rest = text.mid(i + 1);
            break;
        }
        if (c < 'a' || c > 'z') break;
    }

    int at = rest.find_char('@');
    if (at >= 0) {
        str user_part = rest.left(at);
        rest = rest.mid(at + 1);
        int colon = user_part.find_char(':');
        if (colon >= 0) {
            uri.user = sip_percent_decode(user_part.left(colon));
            uri.pass = sip_percent_decode(user_part.mid(colon + 1));
        } else {
            uri.user = user_part;
        }
    }

    int question = rest.find_char('?');
    if (question >= 0) {
        read_fields(split(rest.mid(question + 1), '&'), 0, uri.headers);
        rest = rest.left(question);
    }

    std::vector<str> fields = split(rest, ';');
    read_fields(fields, 1, uri.parameters);

    const str& host_port = fields.front();
    if (host_port.length() > 2 && host_port.at(0) == '[') {
        int close = host_port.find_char(']');
        if (close >= 0) {
            uri.host = host_port.substr(1, close - 1);
            uri.port = host_port.mid(close + 1);
            if (uri.port.at(0) == ':') uri.port = uri.port.mid(1);
        } else {
            uri.host = host_port.substr(1, host_port.length() - 2);
        }
    } else {
        int colon = host_port.find_char(':');
        if (colon >= 0) {
            uri.host = sip_percent_decode(host_port.left(colon));
            uri.port = host_port.mid(colon + 1);
        } else {
            uri.host = host_port;
        }
    }
    return uri;
}

contact_value parse_contact_value(const str& text) {
    contact_value contact;
    int n = text.length();
    bool quoted = false, angle = false;
    int open = -1, close = -1;
    for (int i = 0; i < n && close < 0; ++i) {
        int c = text.at(i);
        if (quoted) {
            if (ends_quote(text, i)) quoted = false;
        } else if (angle) {
            if (c == '>') close = i;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<') {
            angle = true;
            open = i;
        }
    }
    if (close < 0) {
        contact.content = text;
        return contact;
    }
    contact.content = text.left(close + 1);
    if (open > 0) {
        contact.name = trimmed(text.left(open));
        if (contact.name.at(0) == '"') contact.name = unquote_text(contact.name);
    }
    if (close - open > 1) contact.uri = trimmed(text.substr(open + 1, close - open - 1));

    str after = text.mid(close + 1);
    if (after.empty()) return contact;
    for (const str& field : split_outside_quotes(after, ';')) {
        std::vector<str> parts = split_outside_quotes(field, '=');
        if (parts.size() == 1 && !parts[0].empty())
            contact.header.emplace_back(parts[0], str());
        else if (parts.size() == 2 && parts[0] == "tag")
            contact.tag = parts[1];
        else if (parts.size() == 2 && !parts[0].empty())
            contact.header.emplace_back(parts[0], parts[1]);
    }
    return contact;
}

void append_route_entries(const str& text, std::vector<str>& entries) {
    int n = text.length();
    bool quoted = false, angle = false;
    int start = 0;
    for (int i = 0; i <= n; ++i) {
        if (quoted) {
            if (i < n && ends_quote(text, i)) quoted = false;
            continue;
        }
        int c = i < n ? text.at(i) : ',';
        if (angle) {
            if (c == '>') angle = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<') {
            angle = true;
        } else if (c == ',') {
            str entry = trimmed(text.substr(start, i - start));
            if (!entry.empty()) entries.push_back(entry);
            start = i + 1;
        }
    }
}
