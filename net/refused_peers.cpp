#include "net/refused_peers.h"

#include "core/address_text.h"
#include "net/host_address.h"
#include "net/ip_adr.h"

namespace {

// The IPv4 bytes of an IPv4 address or of one mapped into IPv6; empty for
// another IPv6 address.
str ipv4_of(const str& address) {
    static const char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\xff', '\xff'};
    if (address.length() == 4) return address;
    if (address.length() == 16 && address.left(12) == str(mapped, 12)) return address.mid(12);
    return str();
}

bool is_own(const str& address) {
    for (const str& own : host_interface_addresses())
        if (own == address || (!ipv4_of(own).empty() && ipv4_of(own) == ipv4_of(address))) return true;
    return false;
}

}  // namespace

bool is_refused_peer(const str& address) {
    if (address.length() != 4 && address.length() != 16) return true;
    if (is_loopback(address) || is_own(address)) return true;
    const str v4 = ipv4_of(address);
    if (!v4.empty()) return v4.at(0) == 0 || (v4.at(0) == 169 && v4.at(1) == 254);
    if (address == str('\0', 16)) return true;
    return address.at(0) == 0xfe && (address.at(1) & 0xc0) == 0x80;
}

bool is_refused_peer_text(const str& host) {
    str text = host;
    if (text.length() >= 2 && text.at(0) == '[' && text.at(text.length() - 1) == ']')
        text = text.substr(1, text.length() - 2);
    // Brackets or a colon make no host name: an address, or nothing to
    // reach that could be judged.
    const bool address_like = text.contains_char(':') || text.contains_char('[') || text.contains_char(']');
    if (!address_like && is_host_name(text)) return false;
    return is_refused_peer(parse_ip_address(text));
}
