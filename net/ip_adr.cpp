// The address value: construction, comparison and socket addresses.
#include "net/ip_adr.h"

#include <netinet/in.h>

#include <cstring>

#include "core/no_destroy.h"
#include "core/shared_words.h"

namespace {
// Built right after the shared words, before every default static initialiser.
__attribute__((init_priority(103))) no_destroy<ip_adr> empty_adr_storage;

str address_text(const void* object) { return static_cast<const ip_adr*>(object)->to_string(); }
// Deletes through the concrete type, so the object behind these operations must come from new, as
// format_arg_ip_adr makes it.
void address_release(void* object) { delete static_cast<ip_adr*>(object); }
const format_object_ops address_ops = {address_text, address_release};

// The bytes into the address, in place when it already has their length:
// a receive loop that reuses one ip_adr then takes no buffer per datagram.
void set_address_bytes(str& address, const void* bytes, int n) {
    if (address.length() == n)
        memcpy(address.c_str_writable(), bytes, static_cast<size_t>(n));
    else
        address = str(bytes, n);
}
}  // namespace

const ip_adr& empty_ip_adr = empty_adr_storage.value;

// The length picks the test: 4 bytes are IPv4, 16 are either ::1 or an IPv4-mapped address, and
// the rest, empty included, is false.
bool is_loopback(const str& address) {
    static const char v6_loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\xff', '\xff'};
    if (address.length() == 4) return address.at(0) == 127;
    if (address.length() != 16) return false;
    if (address == str(v6_loopback, 16)) return true;
    return address.left(12) == str(mapped, 12) && address.at(12) == 127;
}

const str& transport_name(transport_kind transport) {
    switch (transport) {
        case transport_kind::udp:
            return udp_str;
        case transport_kind::tcp:
            return tcp_str;
        case transport_kind::tls:
            return tls_str;
        case transport_kind::other:
            // Leaves the switch for the shared return below, which also serves values outside the
            // enumerators.
            break;
    }
    return empty_str;
}

ip_adr ip_adr::from_bytes(const str& address, int32_t port) {
    ip_adr a;
    a.address = address;
    a.port = port;
    return a;
}

void ip_adr::clear() {
    address.clear();
    port = 0;
}

bool ip_adr::is_empty() const { return address.empty() || port == 0; }

bool ip_adr::to_sockaddr_in(sockaddr_in& out) const {
    memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    // The cast keeps the low 16 bits, so a port of 70596 would go out as 5060.
    out.sin_port = htons(static_cast<uint16_t>(port));
    uint32_t a = static_cast<uint32_t>(address.at(0)) << 24 | static_cast<uint32_t>(address.at(1)) << 16 |
                 static_cast<uint32_t>(address.at(2)) << 8 | static_cast<uint32_t>(address.at(3));
    out.sin_addr.s_addr = htonl(a);
    return true;
}

bool ip_adr::to_sockaddr_in6(sockaddr_in6& out) const {
    memset(&out, 0, sizeof out);
    out.sin6_family = AF_INET6;
    out.sin6_port = htons(static_cast<uint16_t>(port));
    // The length test keeps the copy from reading past a shorter address; the zeroed field then
    // stays "::".
    if (address.length() == 16) memcpy(&out.sin6_addr, address.view().data(), 16);
    return true;
}

// The size returned belongs to the structure written; bytes of the storage beyond it are left as
// they were.
socklen_t ip_adr::to_sockaddr(sockaddr_storage& out) const {
    if (address.length() == 16) {
        to_sockaddr_in6(reinterpret_cast<sockaddr_in6&>(out));
        return sizeof(sockaddr_in6);
    }
    to_sockaddr_in(reinterpret_cast<sockaddr_in&>(out));
    return sizeof(sockaddr_in);
}

bool ip_adr::from_sockaddr(const sockaddr_storage& in, socklen_t size, ip_adr& out) {
    // Size and family must both match before the storage is read as that structure.
    if (size == sizeof(sockaddr_in) && in.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(in);
        set_address_bytes(out.address, &a.sin_addr, 4);
        out.port = ntohs(a.sin_port);
        return true;
    }
    if (size == sizeof(sockaddr_in6) && in.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(in);
        set_address_bytes(out.address, &a.sin6_addr, 16);
        out.port = ntohs(a.sin6_port);
        return true;
    }
    // Emptied so that a reused value does not keep the previous peer's address.
    out.clear();
    return false;
}

str ip_adr::to_string() const {
    // The brackets come from the format, hence false below: ::1 with port 5060 gives "[::1]:5060".
    const char* f = address.length() == 16 ? "[%s]:%d" : "%s:%d";
    return str(f, format_arg_str(ip_bytes_to_string(address, false)), format_arg_int(port));
}

str ip_adr::to_string_with_transport(transport_kind transport) const {
    const char* f = address.length() == 16 ? "%s:[%s]:%d" : "%s:%s:%d";
    return str(f, format_arg_str(transport_name(transport)), format_arg_str(ip_bytes_to_string(address, false)),
               format_arg_int(port));
}

// Formats a heap copy, so the argument does not depend on the lifetime of `a`; address_release
// deletes that copy.
format_arg format_arg_ip_adr(const ip_adr& a) { return format_arg_object(new ip_adr(a), &address_ops); }
