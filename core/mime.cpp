/*
 * Builds multipart bodies by appending to a caller's string and cuts received ones back into part
 * texts. For each part a writer calls mime_part_start, any mime_header_line and then
 * mime_part_body, whose blank line ends the headers; mime_part_end follows the last part. Nothing
 * here remembers the boundary, so the caller passes the same one throughout.
 */
#include "core/mime.h"

#include <cstring>
#include <string_view>

#include "core/random.h"

str mime_boundary() { return str("b-") + random_alnum(26); }

std::vector<str> split_multipart(const str& body, const str& boundary, int max_parts) {
    std::vector<str> parts;
    str delimiter = str("--") + boundary;
    std::string_view d = delimiter.view();
    std::string_view v = body.view();
    size_t m = 0;
    while (m < v.size()) {
        // memmem runs in linear time whatever the boundary's length.
        const void* hit = memmem(v.data() + m, v.size() - m, d.data(), d.size());
        if (!hit) break;
        size_t at = static_cast<size_t>(static_cast<const char*>(hit) - v.data());
        if (at > m && static_cast<int>(parts.size()) < max_parts) {
            // The line end before a delimiter belongs to the delimiter.
            size_t end = at >= m + 2 && v.substr(at - 2, 2) == "\r\n" ? at - 2 : at;
            // With boundary "b", "--b\r\n\r\n--b--" has m = 5, at = 7 and end = 5, which stores an
            // empty part; a leading "\r\n--b" stores none.
            if (end > m || !parts.empty() || m > 0)
                parts.push_back(body.substr(static_cast<int>(m), static_cast<int>(end - m)));
        }
        m = at + d.size();
        // A hit ends inside the body, so m is at most v.size() and substr gives a short view
        // instead of throwing.
        if (v.substr(m, 2) == "--") break;
        if (v.substr(m, 2) == "\r\n") m += 2;
    }
    return parts;
}

void mime_part_start(str& out, const str& boundary) {
    out += "--";
    out += boundary;
    out += "\r\n";
}

void mime_header_line(str& out, const str& name, const str& value) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
}

void mime_part_body(str& out, const str& content_type, const str& text, bool dot_stuffing) {
    out += "Content-Type: ";
    out += content_type;
    out += "\r\n\r\n";
    if (!dot_stuffing) {
        out += text;
        out += "\r\n";
        return;
    }
    std::string_view v = text.view();
    size_t i = 0;
    while (i < v.size()) {
        size_t b = i;
        while (i < v.size() && v[i] != '\r' && v[i] != '\n') ++i;
        if (b < v.size() && v[b] == '.') out += '.';
        out.append(v.data() + b, static_cast<int>(i - b));
        out += "\r\n";
        // CR LF counts as one break; stepping by 1 would turn its LF into an extra empty line.
        if (i < v.size()) i += (v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n') ? 2 : 1;
    }
    out += "\r\n";
}

void mime_part_end(str& out, const str& boundary) {
    out += "--";
    out += boundary;
    out += "--\r\n";
}
