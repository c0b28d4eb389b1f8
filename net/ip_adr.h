// The transport address value `ip_adr` and the text forms of addresses.
//
// An address is a `str` of raw bytes in network order: 4 bytes for IPv4, 16
// for IPv6, empty for none.  The length alone tells the family: 16 bytes is
// IPv6 and every other length follows the IPv4 rules (socket addresses and
// text), so bytes of any other length print as "0.0.0.0".  `ip_adr` pairs
// such bytes with a port in host order; it is a plain value that refers to
// no socket, and sockets, received datagrams, accepted connections and most
// records of the higher layers carry one.
//
// The text functions are pure and never fail: `parse_ip_address` gives
// bytes for any text (a name gives 0.0.0.0), so a caller that must tell a
// name from an address asks `is_host_name` (core/address_text.h) first.
// Their cost is one pass over the text without allocation besides the
// result; the benchmarks compare them with inet_pton and inet_ntop.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "core/format.h"
#include "core/str.h"

struct sockaddr_in;
struct sockaddr_in6;

// Transports of the SIP transport layer and the access filter, by their
// codes.
enum class transport_kind : int32_t { other = 0, udp = 1, tcp = 2, tls = 3 };
// "udp", "tcp", "tls"; the empty text for `other` and a value outside the
// kinds.
const str& transport_name(transport_kind transport);

struct ip_adr {
    str address;       // 4 or 16 bytes in network order; empty for none
    int32_t port = 0;  // host order; 0 for none

    ip_adr() = default;
    // The bytes are taken as they are (their length is not checked).
    static ip_adr from_bytes(const str& address, int32_t port);

    void clear();
    // True when the address bytes are empty or the port is 0.
    bool is_empty() const;
    // Equal ports and byte-wise equal addresses: 1.2.3.4 as 4 bytes and as an
    // IPv4-mapped 16-byte address are different values.
    bool operator==(const ip_adr& other) const { return port == other.port && address == other.address; }

    // AF_INET with the port in network order and bytes 0-3 (the any
    // address for an empty address).  Always true.
    bool to_sockaddr_in(sockaddr_in& out) const;
    // The whole structure zeroed, AF_INET6, the port, and the 16 bytes only
    // when the address has exactly 16 (else the any address "::").  Always
    // true.
    bool to_sockaddr_in6(sockaddr_in6& out) const;
    // The socket address of the family the length selects (IPv6 for 16
    // bytes, else IPv4); returns its size.
    socklen_t to_sockaddr(sockaddr_storage& out) const;
    // From a socket address the system gave back: an IPv4 one (16 bytes)
    // gives 4 bytes, an IPv6 one (28 bytes) 16; false, with `out` emptied,
    // for any other size or family.
    static bool from_sockaddr(const sockaddr_storage& in, socklen_t size, ip_adr& out);

    // "%s:%d", or "[%s]:%d" for 16 address bytes.
    str to_string() const;
    // "%s:%s:%d" or "%s:[%s]:%d" with the transport name first.
    str to_string_with_transport(transport_kind transport) const;
};

// An empty address with port 0, returned by getters without a connection.
extern const ip_adr& empty_ip_adr;

// Address bytes of a text; never fails.
//  - "[...]" (more than 2 characters) is parsed without its brackets.
//  - A ':' before any '.' makes the text IPv6: groups of up to four hex
//    digits (a longer group keeps its last four, any other character counts
//    as 0); "::" stands for as many zero groups as make 16 bytes, and an
//    IPv4 dotted tail ("::ffff:1.2.3.4") gives the last 4 bytes.  Without
//    "::" the missing groups are filled in after the first one.  More than
//    eight groups give more than 16 bytes, which no caller can use.
//  - Otherwise IPv4: the first four '.' fields (runs of dots count as one),
//    each read as a decimal number of which the low 8 bits count; missing
//    fields are 0, so a name or an empty text gives 0.0.0.0.  A port after
//    the address is ignored ("1.2.3.4:5060" gives 1.2.3.4); split first.
str parse_ip_address(const str& text);

// True for the loopback addresses: 127.0.0.0/8, ::1, and 127.0.0.0/8
// mapped into IPv6 (::ffff:127.0.0.1, how a dual-stack socket names an
// IPv4 peer on this host); false for any other length.
bool is_loopback(const str& address);

// "%d.%d.%d.%d" for 4 bytes; for 16, eight lower-case hex groups without
// leading zeros with the longest run of zero groups (the first of equal
// runs, a single group too) written "::", and no dotted IPv4 tail; in
// brackets when `brackets`.  Any other length prints as "0.0.0.0".
str ip_bytes_to_string(const str& address, bool brackets);

// The parts of an authority, "host[:port]", as HTTP carries it (a Host
// header, an Origin): the web server checks those by them, so nothing is
// taken off or guessed.  `host` is without the brackets of an IPv6
// literal; `port` the text after the host's ":" (its digits are the
// caller's to check); `well_formed` false when anything but ":" and a port
// follows a bracketed host, or its bracket stays open.
struct host_port {
    str host;
    str port;               // empty when there is none
    bool has_port = false;  // a ":" follows the host
    bool well_formed = true;
};
host_port split_host_port(const str& authority);

// The same split read leniently, for the "host:port" texts of settings
// and stored addresses, typed by hand, and SIP's sent-by, which allows
// white space around its colon: blanks, tabs, CR and LF are dropped
// first, and what follows a bracketed host's "]" but its ":" and port is
// ignored.  The host: the text inside "[...]", or the text before the
// first ':'; the whole text unchanged when it has neither, or a bracket
// stays open.
str split_host(const str& text);
// The port: the text after the host's ':'; empty when there is none.
str split_port(const str& text);
// The port of the first element of a blank-separated list of listen
// elements, each a port alone or an address and a port ("5060",
// "10.0.0.2:5070", "[::1]:5070"); the fall-back when no element names one.
int32_t first_listed_port(const str& list, int32_t fallback);

// A format argument printed by %s as ip_adr::to_string.
format_arg format_arg_ip_adr(const ip_adr& a);
