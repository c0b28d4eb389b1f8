// Text forms of addresses: parsing, printing and host/port splitting.
//
// Parsing accepts every form that inet_pton accepts for IPv4 dotted quads
// and IPv6 (compressed, full, mixed case, with a dotted IPv4 tail) and gives
// the same bytes; for other text it still gives bytes by the lenient rules in
// ip_adr.h and never fails.  The work is one pass over the text into a stack
// buffer; only the result is allocated.
#include <cstring>
#include <string_view>

#include "net/ip_adr.h"

#include "core/split_join.h"

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The four bytes of a dotted text: the first four '.' fields (a run of dots
// counts as one, as str::field splits), each read as str::to_int reads it
// (blanks and tabs, '+', '-', digits up to the first other character,
// wrapping like a 32-bit integer), its low 8 bits taken; 0 when missing.
// One pass over the text.
void parse_ipv4(std::string_view v, uint8_t out[4]) {
    size_t i = 0, n = v.size();
    int f = 0;
    while (f < 4) {
        while (i < n && v[i] == '.') ++i;
        if (i >= n) break;
        while (i < n && (v[i] == ' ' || v[i] == '\t')) ++i;
        if (i < n && v[i] == '+') ++i;
        bool negative = i < n && v[i] == '-';
        if (negative) ++i;
        uint32_t value = 0;
        while (i < n && v[i] >= '0' && v[i] <= '9') value = value * 10 + static_cast<uint32_t>(v[i++] - '0');
        out[f++] = static_cast<uint8_t>((negative ? 0u - value : value) & 0xff);
        while (i < n && v[i] != '.') ++i;
    }
    while (f < 4) out[f++] = 0;
}

// IPv6 text (the caller found a ':' before any '.').  The text is a list of
// pieces separated by ':'; the piece between the last two adjacent colons is
// the "::" gap.  Each other piece is one 16-bit group (its last four
// characters, non-hex characters counting as 0), the last piece 4 bytes when
// it holds a '.'.  The empty piece in front of a leading "::" and behind a
// trailing "::" belongs to the gap, so "::1" and "1::" are two-piece texts.
// The gap takes as many zero bytes as make 16, at least one group; without a
// gap the zeros follow the first group.  More than 16 bytes are returned as
// they are (the caller cannot use them).
str parse_ipv6(std::string_view v) {
    int n = static_cast<int>(v.size());
    int colons = 0;
    int gap = -1;  // piece index of the "::" gap
    for (int i = 0; i < n; ++i)
        if (v[i] == ':') {
            if (i > 0 && v[i - 1] == ':') gap = colons;
            ++colons;
        }
    int first = 0, last = colons;  // pieces taken, inclusive
    if (gap == 1 && n >= 2 && v[0] == ':' && v[1] == ':') first = 1;
    if (gap == colons - 1 && n >= 2 && v[n - 1] == ':' && v[n - 2] == ':') last = colons - 1;

    // Bytes of every piece but the gap, in order; the gap's position.
    uint8_t stack_buffer[64];
    int capacity = 2 * (colons + 1) + 2;
    uint8_t* bytes = capacity <= static_cast<int>(sizeof stack_buffer) ? stack_buffer : new uint8_t[capacity];
    int length = 0, gap_at = -1;
    int piece = 0, start = 0;
    for (int i = 0; i <= n; ++i) {
        if (i < n && v[i] != ':') continue;
        if (piece >= first && piece <= last) {
            if (piece == gap) {
                gap_at = length;
            } else {
                std::string_view p = v.substr(static_cast<size_t>(start), static_cast<size_t>(i - start));
                if (piece == colons && p.find('.') != std::string_view::npos) {
                    parse_ipv4(p, bytes + length);
                    length += 4;
                } else {
                    unsigned g = 0;
                    for (char c : p) g = (g << 4 | static_cast<unsigned>(hex_value(c))) & 0xffff;
                    bytes[length++] = static_cast<uint8_t>(g >> 8);
                    bytes[length++] = static_cast<uint8_t>(g);
                }
            }
        }
        ++piece;
        start = i + 1;
    }
    int at = gap_at >= 0 ? gap_at : (length < 2 ? length : 2);
    int fill = gap_at >= 0 ? (16 - length < 2 ? 2 : 16 - length) : (length < 16 ? 16 - length : 0);
    str out(nullptr, length + fill);
    char* o = out.c_str_writable();
    memcpy(o, bytes, static_cast<size_t>(at));
    memset(o + at, 0, static_cast<size_t>(fill));
    memcpy(o + at + fill, bytes + at, static_cast<size_t>(length - at));
    if (bytes != stack_buffer) delete[] bytes;
    return out;
}

char* put_decimal(char* p, unsigned v) {
    if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
    if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
    return p;
}

char* put_group(char* p, unsigned g) {
    static const char digits[] = "0123456789abcdef";
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        unsigned d = g >> shift & 0xf;
        if (d != 0 || started || shift == 0) {
            *p++ = digits[d];
            started = true;
        }
    }
    return p;
}

// The text of 16 address bytes into p (at most 41 characters with brackets).
char* put_ipv6(char* p, const uint8_t* a) {
    unsigned groups[8];
    for (int i = 0; i < 8; ++i) groups[i] = static_cast<unsigned>(a[2 * i]) << 8 | a[2 * i + 1];
    int best = -1, best_length = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0) ++j;
        if (j - i > best_length) {
            best = i;
            best_length = j - i;
        }
        i = j;
    }
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            *p++ = ':';
            *p++ = ':';
            i += best_length - 1;
            continue;
        }
        if (i > 0 && i != best + best_length) *p++ = ':';
        p = put_group(p, groups[i]);
    }
    return p;
}

str without_white(std::string_view v) {
    str out;
    for (char c : v)
        if (!is_white(c)) out += c;
    return out;
}

}  // namespace

str parse_ip_address(const str& text) {
    std::string_view v = text.view();
    while (v.size() > 2 && v.front() == '[' && v.back() == ']') v = v.substr(1, v.size() - 2);
    for (char c : v) {
        if (c == ':') return parse_ipv6(v);
        if (c == '.') break;
    }
    uint8_t out[4];
    parse_ipv4(v, out);
    return str(out, 4);
}

str ip_bytes_to_string(const str& address, bool brackets) {
    char buffer[48];
    char* p = buffer;
    const uint8_t* a = reinterpret_cast<const uint8_t*>(address.view().data());
    if (address.length() == 16) {
        if (brackets) *p++ = '[';
        p = put_ipv6(p, a);
        if (brackets) *p++ = ']';
    } else if (address.length() == 4) {
        for (int i = 0; i < 4; ++i) {
            if (i > 0) *p++ = '.';
            p = put_decimal(p, a[i]);
        }
    } else {
        return str("0.0.0.0");
    }
    return str(buffer, static_cast<int>(p - buffer));
}

namespace {

// The parts of an authority as views into it (see split_host_port).
struct authority_parts {
    std::string_view host, port;
    bool has_port = false;
    bool well_formed = true;
};

authority_parts parts_of(std::string_view authority) {
    authority_parts out;
    std::string_view rest;
    if (!authority.empty() && authority.front() == '[') {
        const size_t end = authority.find(']');
        if (end == std::string_view::npos) {
            out.host = authority.substr(1);
            out.well_formed = false;
            return out;
        }
        out.host = authority.substr(1, end - 1);
        rest = authority.substr(end + 1);
        if (!rest.empty() && rest.front() != ':') {
            out.well_formed = false;
            return out;
        }
    } else {
        const size_t colon = authority.find(':');
        out.host = authority.substr(0, colon);
        if (colon != std::string_view::npos) rest = authority.substr(colon);
    }
    out.has_port = !rest.empty();
    if (out.has_port) out.port = rest.substr(1);
    return out;
}

str text_of(std::string_view v) { return str(v.data(), static_cast<int>(v.size())); }

// The text without blanks, tabs, CR and LF: `text` itself when it has
// none, else `bare`, which then holds it.
std::string_view without_white_in(const str& text, str& bare) {
    const std::string_view v = text.view();
    for (char c : v)
        if (is_white(c)) {
            bare = without_white(v);
            return bare.view();
        }
    return v;
}

}  // namespace

host_port split_host_port(const str& authority) {
    const authority_parts parts = parts_of(authority.view());
    return host_port{text_of(parts.host), text_of(parts.port), parts.has_port, parts.well_formed};
}

str split_host(const str& text) {
    str bare;
    const std::string_view v = without_white_in(text, bare);
    const authority_parts parts = parts_of(v);
    // A name alone, or a bracket left open, stays as written.
    const bool bracketed = !v.empty() && v.front() == '[';
    if (bracketed ? v.find(']') == std::string_view::npos : !parts.has_port) return text;
    return text_of(parts.host);
}

int32_t first_listed_port(const str& list, int32_t fallback) {
    for (const str& field : split(list, ' ')) {
        if (field.empty()) continue;
        if (field.is_integer()) return field.to_int();
        int32_t port = split_port(field).to_int();
        if (port != 0) return port;
    }
    return fallback;
}

str split_port(const str& text) {
    str bare;
    const std::string_view v = without_white_in(text, bare);
    const authority_parts parts = parts_of(v);
    if (parts.well_formed) return text_of(parts.port);
    // More after a bracketed host's "]": the port follows the first ':' there.
    const size_t end = v.find(']');
    const size_t colon = end == std::string_view::npos ? end : v.find(':', end);
    return colon == std::string_view::npos ? str() : text_of(v.substr(colon + 1));
}
