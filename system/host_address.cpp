/*
 * Splits host and port texts, turns address texts into 4 or 16 raw bytes, and asks the kernel for
 * the local address used towards a destination. The parsers report no errors; missing parts of an
 * address become zero bytes. What parse_ip_address returns has one of the two lengths that
 * get_ip_adr accepts.
 */
#include "system/host_address.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The 2-byte groups of a run of "a:b:c", each from its last four hex digits.
void append_groups(str& out, std::string_view run) {
    if (run.empty()) return;
    size_t i = 0;
    // The bound includes run.size(), so a trailing colon yields one more group of zero: "1:" has
    // size 2 and gives groups at 0 and 2.
    while (i <= run.size()) {
        size_t j = run.find(':', i);
        if (j == std::string_view::npos) j = run.size();
        unsigned v = 0;
        for (size_t k = i; k < j; ++k) {
            int h = hex_value(run[k]);
            if (h >= 0) v = (v << 4 | static_cast<unsigned>(h)) & 0xffff;
        }
        out += static_cast<char>(v >> 8);
        out += static_cast<char>(v & 0xff);
        i = j + 1;
    }
}

str parse_ipv6(const str& text) {
    std::string_view v = text.view();
    size_t gap = v.find("::");
    str head, tail;
    if (gap == std::string_view::npos) {
        append_groups(head, v);
    } else {
        append_groups(head, v.substr(0, gap));
        append_groups(tail, v.substr(gap + 2));
    }
    // For "::1" head is empty and tail has 2 bytes, so fill is 14. Without "::" a short address is
    // padded at its end; nine groups make fill -2, and the result is cut to 16 bytes.
    int fill = 16 - head.length() - tail.length();
    str out = head;
    if (fill > 0) out += str(static_cast<unsigned char>(0), fill);
    out += tail;
    if (out.length() > 16) out = out.left(16);
    if (out.length() < 16) out += str(static_cast<unsigned char>(0), 16 - out.length());
    return out;
}

}  // namespace

str split_host(const str& text) {
    if (text.at(0) == '[') {
        int close = text.find_char(']');
        // In "[::1]:80" the bracket closes at 4, so 3 characters from 1 give "::1". Without a
        // closing bracket the whole rest counts as the host.
        return close < 0 ? text.mid(1) : text.substr(1, close - 1);
    }
    int colon = text.find_char(':');
    return colon < 0 ? text : text.left(colon);
}

str split_port(const str& text) {
    int from = 0;
    if (text.at(0) == '[') {
        from = text.find_char(']');
        if (from < 0) return str();
    }
    // Searching from the closing bracket skips the colons of the address: in "[::1]:80" from is 4
    // and colon 1, so the port starts at 6.
    int colon = text.mid(from).find_char(':');
    return colon < 0 ? str() : text.mid(from + colon + 1);
}

str parse_ip_address(const str& text) {
    str t = text;
    if (t.length() >= 3 && t.at(0) == '[' && t.at(t.length() - 1) == ']') t = t.substr(1, t.length() - 2);
    int colon = t.find_char(':');
    int dot = t.find_char('.');
    if (colon >= 0 && (dot < 0 || colon < dot)) return parse_ipv6(t);
    str out;
    // Fields above 255 wrap: 300 gives 44.
    for (int i = 0; i < 4; ++i) out += static_cast<char>(t.field(i, '.').to_int() & 0xff);
    return out;
}

str get_ip_adr(const str& destination) {
    sockaddr_storage peer{};
    socklen_t peer_length;
    if (destination.length() == 4) {
        auto* a = reinterpret_cast<sockaddr_in*>(&peer);
        a->sin_family = AF_INET;
        a->sin_port = htons(123);
        memcpy(&a->sin_addr, destination.view().data(), 4);
        peer_length = sizeof(sockaddr_in);
    } else if (destination.length() == 16) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&peer);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(123);
        memcpy(&a->sin6_addr, destination.view().data(), 16);
        peer_length = sizeof(sockaddr_in6);
    } else {
        return str();
    }
    int fd = socket(peer.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return str();
    sockaddr_storage local{};
    socklen_t local_length = sizeof local;
    str result;
    // Connecting a datagram socket makes the kernel choose the source address, which getsockname
    // then reads. If either call fails, result stays empty and the socket is still closed.
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), peer_length) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) == 0) {
        if (local.ss_family == AF_INET)
            result = str(&reinterpret_cast<sockaddr_in*>(&local)->sin_addr, 4);
        else if (local.ss_family == AF_INET6)
            result = str(&reinterpret_cast<sockaddr_in6*>(&local)->sin6_addr, 16);
    }
    close(fd);
    return result;
}
