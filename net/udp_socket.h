// `udp_socket`: the system's one UDP endpoint.
//
// One non-blocking datagram socket bound to a local address and port, with a
// default destination for sending and, for a socket bound to the any
// address that must answer from where it was reached, a source address
// for sending and the local address of each datagram read; a datagram to
// another peer names its destination and source itself (`send_to`).  The
// SIP, SNMP, TFTP, NTP and device syslog ports, the DHCP server, the DNS
// client, the remote syslog client, the loopback answer pair and the media
// sockets of the call ports are all udp_socket objects.  An event loop learns readiness from its poll_set and
// then calls `receive` until it returns false.
//
// Ownership: the object owns its descriptor and closes it in `close` and the
// destructor.  It cannot be copied (two copies would close one descriptor
// twice); `transfer` and the move operations hand an open socket to a new
// owner and leave the source closed.
//
// Persistent failures: a receive that finds the descriptor invalid (EBADF,
// ENOTSOCK) or the call refused (EINVAL) logs once, drops the descriptor and
// returns false, so neither a read loop nor the poll set keeps meeting it.
//
// No lock: each socket is used under the lock of the half that owns it.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <vector>

#include "core/str.h"
#include "net/ip_adr.h"

class event_set;

// Datagrams that one read took from a socket (udp_socket::receive_waiting),
// handed out in arrival order by take_waiting: their bytes, sources and
// kernel stamps.  Owns `capacity` buffers of 65,536 bytes (half a megabyte)
// and is reused read after read, so a loop keeps one.
struct udp_waiting {
    static constexpr int capacity = 8;
    static constexpr int buffer_size = 65536;
    std::vector<char> buffers = std::vector<char>(static_cast<size_t>(capacity) * buffer_size);
    sockaddr_storage sources[capacity];
    socklen_t source_lengths[capacity] = {};
    str locals[capacity];  // the local address each was sent to, when kept
    int lengths[capacity] = {};
    int64_t stamps[capacity] = {};
    int count = 0;  // read by the last receive_waiting
    int next = 0;   // the next to hand out
};

class udp_socket {
public:
    udp_socket() = default;
    ~udp_socket();
    udp_socket(const udp_socket&) = delete;
    udp_socket& operator=(const udp_socket&) = delete;
    udp_socket(udp_socket&& other) noexcept { transfer(other); }
    udp_socket& operator=(udp_socket&& other) noexcept {
        if (this != &other) transfer(other);
        return *this;
    }

    // Closes the socket (when open) and empties both addresses and the
    // destination cache.
    void close();
    // Takes over the other socket's descriptor, addresses, time-stamp state
    // and cache after closing this one; the other is left closed.
    void transfer(udp_socket& from);

    // Creates the socket for the family of the address bytes (16: IPv6,
    // else IPv4) and binds it to the address and port (0: a port the system
    // chooses, read back).  The IPv6 any address serves IPv6 only; an empty
    // or unusable IPv4 address binds to the any address.  `report` false
    // silences bind failures and lowers the opening message to level 9 (port
    // probes).  Ports outside 0-65535 fail at once and change nothing.
    bool open(int32_t port, const str& address, bool report = true);
    // IPv4, SO_BROADCAST, bound to the any address and the port.
    bool open_broadcast(int32_t port);

    // Puts the open socket into the event set under the token (a socket
    // already there takes the new token); it leaves the set when it closes
    // or is handed to another object (which takes its membership along).
    // Nothing for a closed socket.
    void watch(event_set& set, uint64_t token);
    // Leaves the event set.
    void unwatch();
    bool watched() const { return watch_set_ != nullptr; }

    // One non-blocking receive into a 65,536-byte buffer: false when
    // nothing is waiting (or the descriptor failed for good); true with the
    // datagram and its source, or with both empty after a passing error.
    bool receive(str& data, ip_adr& source);
    // The same into the caller's buffer.
    bool receive_into(str& data, ip_adr& source, char* buffer, int size);
    // Every datagram waiting, up to the batch's capacity, in one call
    // (recvmmsg): their number, 0 when none waits or the read failed (a
    // failure that lasts meets the next receive).  For a socket known to
    // hold several: with one waiting, the call costs more than `receive`.
    int receive_waiting(udp_waiting& batch);
    // The next datagram of the batch as `receive` gives it (its stamp
    // becomes the last read for receive_time); false when all were taken.
    bool take_waiting(udp_waiting& batch, str& data, ip_adr& source);

    // The destination of send (kept as a socket address too, so that a send
    // converts nothing); true.
    bool set_destination(const ip_adr& destination);
    // The local address that every send leaves from (IP_PKTINFO,
    // IPV6_PKTINFO); empty: the kernel's route chooses.  For a socket bound
    // to the any address that must answer from the address a peer reached
    // it on; a send fails once the address is no longer the host's.
    void set_source(const str& address);
    const str& source() const { return source_; }
    // Has every datagram read tell the local address it was sent to
    // (last_local_address), until the socket closes; again, nothing.
    void keep_local_addresses();
    // The local address bytes the last datagram read was sent to; empty
    // unless kept.
    const str& last_local_address() const { return last_local_; }
    // One datagram to the destination; false for empty data, a destination
    // without port, or when the system did not take every byte.
    bool send(const str& data);
    bool send_bytes(const void* bytes, int length);
    // One datagram to `destination` from the local address `source` (empty:
    // the kernel's route chooses), for an answer to a peer other than the
    // default destination; the destination and source of `send` stay as
    // they are.  False as for `send`.
    bool send_to(const str& data, const ip_adr& destination, const str& source);
    // The first n bytes of the data as one datagram (n is clipped to the
    // length); false for empty data.
    bool send_prefix(const str& data, int n);
    // `count` datagrams to the destination in as few calls as the system
    // takes (sendmmsg), in order; true when every one went whole.  Empty
    // data is skipped, as `send` refuses it.
    bool send_many(const str* packets, int count);

    // Type of service from a DSCP text (dscp_to_tos); on IPv6 sockets the
    // traffic class as well.  Logs "UDP: TOS could not be set" on failure.
    void set_tos(const str& dscp);
    // The kernel's receive buffer: `bytes` asked, which the system caps at
    // its own limit (net.core.rmem_max).  Logs "UDP: receive buffer could not
    // be set" on failure.
    void set_receive_buffer(int bytes);
    void set_multicast_ttl(int value);
    // IPv4 membership of the group (first 4 bytes) on the interface address
    // (first 4 bytes, the any address when empty).
    void join_multicast(const str& group, const str& interface_address);

    int32_t local_port() const { return local_.port; }
    const str& local_address_bytes() const { return local_.address; }
    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    const ip_adr& destination() const { return destination_; }

    // The address the system names as its own towards a destination: the
    // local address when it is a concrete one, else the port with the host's
    // source address towards the destination (get_ip_adr), cached per
    // destination (at most local_cache_limit entries, emptied when full).
    ip_adr local_address_towards(const str& destination);
    static constexpr int32_t local_cache_limit = 4096;

    // The kernel's receive time of the last datagram read, on the clock_ns
    // scale: the first stamp fixes the offset between the two clocks, so the
    // differences between stamps stay exact.  `default_time` when closed or
    // without a stamp.
    uint64_t receive_time(uint64_t default_time);
    // Has the kernel hand over each datagram's receive stamp with the
    // datagram itself (SO_TIMESTAMP), so that receive_time asks nothing
    // more of the kernel; for a socket that wants the time of most of its
    // datagrams (a call port's RTP socket).  Until the socket closes.
    void keep_receive_stamps();
    // How long the last datagram read waited in the kernel: the wall clock
    // now less its arrival stamp; 0 without a stamp, and beyond 10 s (a
    // step of the wall clock, not a wait).
    uint64_t waited_ns();

private:
    void forget_descriptor(bool close_it);
    // The control block of a send from `source` into the buffer; its size
    // (0 without a source, or for one of the other family).
    size_t source_control(const str& source, char* buffer, size_t size) const;
    // One datagram to the socket address from `source` (empty: the kernel
    // chooses); true when the system took every byte.
    bool send_datagram(const void* bytes, int length, const sockaddr* to, socklen_t to_length, const str& source);
    // The datagram's source from the address the kernel gave; logged and
    // left empty when the address is of no known size.
    static void take_source(const sockaddr_storage& from, socklen_t length, ip_adr& source);

    bool is_ipv6_ = false;
    int fd_ = -1;
    event_set* watch_set_ = nullptr;
    ip_adr destination_;
    union {
        sockaddr any;
        sockaddr_in v4;
        sockaddr_in6 v6;
    } destination_sa_{};
    socklen_t destination_sa_length_ = 0;
    ip_adr local_;
    int64_t stamp_offset_ = 0;
    bool stamp_pending_ = true;
    bool stamps_kept_ = false;   // keep_receive_stamps
    int64_t kept_stamp_ns_ = 0;  // the last datagram's stamp then; 0: none
    bool locals_kept_ = false;   // keep_local_addresses
    str last_local_;             // the last datagram's local address then
    str source_;                 // set_source
    std::map<str, ip_adr> destination_cache_;
};

// Type-of-service byte of a DSCP text, clamped to 0-224: an integer text is
// the byte itself; "csN" gives N * 32, "afNM" (N * 4 + M) * 8, "ef" 184 (any
// letter case); anything else 0.
int dscp_to_tos(const str& text);
