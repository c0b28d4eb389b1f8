#include "core/address_text.h"

#include "core/format.h"
#include "core/split_join.h"

namespace {
bool is_hex_digit(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

bool octet_field(std::string_view field) {
    if (!view_is_integer(field)) return false;
    int v = view_to_int(field);
    return v >= 0 && v <= 255;
}

// The fields of the text between runs of '.' (str::field_of_set with "."):
// true when there are exactly four and each is an octet.
bool four_octets(std::string_view v) {
    size_t i = 0;
    for (int n = 0;; ++n) {
        while (i < v.size() && v[i] == '.') ++i;
        if (i >= v.size()) return n == 4;
        if (n == 4) return false;
        size_t b = i;
        while (i < v.size() && v[i] != '.') ++i;
        if (!octet_field(v.substr(b, i - b))) return false;
    }
}

// Groups of hex digits between ':' into 2-byte values (the last four digits
// of each group count).
std::vector<uint16_t> ipv6_groups(std::string_view part) {
    std::vector<uint16_t> groups;
    if (part.empty()) return groups;
    uint16_t value = 0;
    for (size_t i = 0; i <= part.size(); ++i) {
        if (i == part.size() || part[i] == ':') {
            groups.push_back(value);
            value = 0;
            if (groups.size() > 8) break;
        } else {
            value = static_cast<uint16_t>(value << 4 | hex_value(static_cast<uint8_t>(part[i])));
        }
    }
    return groups;
}

// The address bytes of a text, read as the network layer reads address
// texts: "[...]" is read without its brackets; a ':' before the first '.'
// makes it IPv6 (16 bytes, "::" filled with zeros); anything else is IPv4
// (4 bytes, each the low 8 bits of the integer value of the dot-separated
// fields 0 to 3, so a name gives 0.0.0.0).  Never fails.
str address_bytes(const str& text) {
    str t(text);
    if (t.length() >= 3 && t.at(0) == '[' && t.at(t.length() - 1) == ']') t = t.substr(1, t.length() - 2);
    std::string_view v = t.view();
    size_t colon = v.find(':'), dot = v.find('.');
    if (colon != std::string_view::npos && (dot == std::string_view::npos || colon < dot)) {
        uint8_t bytes[16] = {};
        size_t gap = v.find("::");
        std::vector<uint16_t> head = ipv6_groups(gap == std::string_view::npos ? v : v.substr(0, gap));
        std::vector<uint16_t> tail;
        if (gap != std::string_view::npos) tail = ipv6_groups(v.substr(gap + 2));
        size_t h = head.size() < 8 ? head.size() : 8;
        size_t room = 8 - h;
        size_t t_count = tail.size() < room ? tail.size() : room;
        for (size_t i = 0; i < h; ++i) {
            bytes[2 * i] = static_cast<uint8_t>(head[i] >> 8);
            bytes[2 * i + 1] = static_cast<uint8_t>(head[i]);
        }
        for (size_t i = 0; i < t_count; ++i) {
            size_t g = 8 - t_count + i;
            uint16_t value = tail[tail.size() - t_count + i];
            bytes[2 * g] = static_cast<uint8_t>(value >> 8);
            bytes[2 * g + 1] = static_cast<uint8_t>(value);
        }
        return str(bytes, 16);
    }
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(t.field(i, '.').to_int());
    return str(bytes, 4);
}

// Digits and dots (IPv4, also shortened forms such as 192.168.1), or hex
// digits, colons and dots (IPv6, optionally in brackets).  Anything else is a
// name, which address_bytes would read as 0.0.0.0.
bool looks_like_address(const str& text) {
    str t(text);
    if (t.length() >= 3 && t.at(0) == '[' && t.at(t.length() - 1) == ']') t = t.substr(1, t.length() - 2);
    bool digit = false, colon = false, hex_letter = false;
    for (int i = 0; i < t.length(); ++i) {
        int c = t.at(i);
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == ':')
            colon = true;
        else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
            hex_letter = true;
        else if (c != '.')
            return false;
    }
    return colon || (digit && !hex_letter);
}

str prefix_mask(int length, int prefix) {
    str mask(nullptr, length);
    char* m = mask.c_str_writable();
    for (int j = 0; j < length; ++j) {
        int bits = prefix - 8 * j;
        m[j] = static_cast<char>(bits >= 8 ? 0xFF : bits <= 0 ? 0 : (0xFF00 >> bits) & 0xFF);
    }
    return mask;
}
}  // namespace

bool is_ipv4_text(const str& text) {
    for (int i = 0; i < 4; ++i)
        if (!octet_field(text.field(i, '.').view())) return false;
    return text.field(4, '.').empty();
}

bool is_host_name(const str& text) {
    int n = text.length();
    if (n >= 3 && text.at(0) == '[' && text.at(n - 1) == ']') return false;
    int colons = 0;
    bool hex_or_colon = true;
    for (int i = 0; i < n && hex_or_colon; ++i) {
        int c = text.at(i);
        if (c == ':')
            ++colons;
        else if (!is_hex_digit(c))
            hex_or_colon = false;
    }
    if (hex_or_colon && colons >= 2) return false;
    return !four_octets(text.view());
}

bool address_in_networks(const str& address, const str& networks) {
    for (const str& word : split(networks, ' ')) {
        if (word.empty()) continue;
        str entry = word.to_lower();
        str prefix_text = entry.field(1, '/');
        int prefix = prefix_text.to_int();
        str network_text = entry.field(0, '/');
        if (!looks_like_address(network_text)) {
            // A name: only "localhost" means something.
            if (entry == "localhost" && address.length() == 4 && address.at(0) == 127 && address.at(1) == 0 &&
                address.at(2) == 0 && address.at(3) == 1)
                return true;
            continue;
        }
        str network = address_bytes(network_text);
        int n = network.length();
        if (n == address.length() && !prefix_text.empty() && prefix >= 0 && prefix <= 8 * n) {
            str mask = prefix_mask(n, prefix);
            if (str_and(network, mask) == str_and(address, mask)) return true;
        } else if (network == address) {
            return true;
        }
    }
    return false;
}

bool is_private_ipv4(int a, int b, int c, int d) {
    if (a == 10) return true;
    if (a == 172 && b >= 16 && b <= 31) return true;
    if (a == 192 && b == 168) return true;
    if (a == 169 && b == 254) return true;
    if (a == 0 && b == 0 && c == 0 && d == 0) return true;
    return a == 255 && b == 255 && c == 255 && d == 255;
}

bool is_private_address(const str& address) {
    return is_private_ipv4(address.at(0), address.at(1), address.at(2), address.at(3));
}

bool is_public_ipv4(int a, int b, int c, int d) {
    if (a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168)) return false;
    if (a == 0 && b == 0 && c == 0 && d == 0) return false;
    if (a == 255 && b == 255 && c == 255 && d == 255) return false;
    return !(a == 127 && b == 0 && c == 0 && d == 1);
}

bool is_public_address(const str& address) {
    return is_public_ipv4(address.at(0), address.at(1), address.at(2), address.at(3));
}

bool is_link_local_ipv4(int a, int b, int, int) { return a == 169 && b == 254; }

bool is_dotted_digits(const str& text) {
    for (int i = 0; i < 4; ++i) {
        str f = text.field(i, '.');
        if (f.empty()) return false;
        for (int k = 0; k < f.length(); ++k)
            if (f.at(k) < '0' || f.at(k) > '9') return false;
    }
    return true;
}

str dotted_quad(int a, int b, int c, int d) {
    return str("%d.%d.%d.%d", format_arg_int(a), format_arg_int(b), format_arg_int(c), format_arg_int(d));
}
