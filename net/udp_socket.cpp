/*
 * Sends and receives datagrams over one non-blocking UDP descriptor, IPv4 or IPv6, and tells when
 * a datagram arrived and which local address it was sent to. An open call sets the descriptor, its
 * family and the local address, on which the later calls rely; closing resets them and withdraws
 * the descriptor from its event set. Reading goes one datagram at a time or in a batch that is
 * filled by one system call and then handed out piece by piece; either way the stamp and local
 * address kept in the object belong to the datagram delivered last. Sending uses a stored
 * destination and optional source, or ones given with the call. The options that make the kernel
 * attach stamps or local addresses belong to the descriptor, so they must be asked for again after
 * each open.
 */
#include "net/udp_socket.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/shared_words.h"
#include "net/event_set.h"
#include "net/host_address.h"
#include "net/host_utils.h"

namespace {

// True means the port is refused, and the refusal is already logged, so callers just return. Port
// 0 passes, as it asks the system to choose.
bool illegal_port(int32_t port) {
    if (port >= 0 && port <= 65535) return false;
    log_message(log_category::general, 0, "UDP: Illegal port number");
    return true;
}

// Each format returned takes exactly one string, the local address. Null tells the caller to use
// its own format with the error number, so a new case must keep the single %s.
const char* receive_error_format(int e) {
    switch (e) {
        case EBADF:
            return "UDP: recvfrom %s returns EBADF";
        case ECONNREFUSED:
            return "UDP: recvfrom returns ECONNREFUSED %s";
        case ENOTCONN:
            return "UDP: recvfrom %s returns ENOTCONN";
        case ENOTSOCK:
            return "UDP: recvfrom %s returns ENOTSOCK";
        case EINTR:
            return "UDP: recvfrom %s returns EINTR";
        case EFAULT:
            return "UDP: recvfrom %s returns EFAULT";
        case EINVAL:
            return "UDP: recvfrom %s returns EINVAL";
        case ENOENT:
            return "UDP: recvfrom %s returns ENOENT";
        default:
            return nullptr;
    }
}

// Widens before multiplying, so the seconds do not overflow a narrower type: 2 s and 5 us give
// 2000005000.
int64_t timeval_ns(const timeval& tv) {
    return static_cast<int64_t>(tv.tv_sec) * 1000000000 + static_cast<int64_t>(tv.tv_usec) * 1000;
}

// The header of a read of one datagram into `part`, its source into
// `from`, and its stamp into `control` when there is one (`control_size`
// 0: none asked).
void prepare_receive(msghdr& m, iovec& part, sockaddr_storage& from, socklen_t from_len, char* control,
                     size_t control_size) {
    // Clears what an earlier use left, so that without a control buffer the pointer and its size
    // are null and 0. The name length is both input and output: the kernel replaces it with the
    // size of the source address, so it must be set again before each read.
    m = msghdr{};
    m.msg_name = &from;
    m.msg_namelen = from_len;
    m.msg_iov = &part;
    m.msg_iovlen = 1;
    if (control_size == 0) return;
    m.msg_control = control;
    m.msg_controllen = control_size;
}

// Room for what a read may bring beside the datagram: its stamp and the
// local address it was sent to.
constexpr size_t receive_control_size = CMSG_SPACE(sizeof(timeval)) + CMSG_SPACE(sizeof(in6_pktinfo));

// The receive stamp that came with a datagram (SO_TIMESTAMP); 0 without.
int64_t stamp_of(msghdr& m) {
    // The length test keeps a shorter message from being read past its end. The value is copied
    // out with memcpy because the data of a control message need not be aligned for its type.
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP && c->cmsg_len >= CMSG_LEN(sizeof(timeval))) {
            timeval tv;
            memcpy(&tv, CMSG_DATA(c), sizeof tv);
            return timeval_ns(tv);
        }
    return 0;
}

// The local address a datagram was sent to (IP_PKTINFO, IPV6_PKTINFO);
// empty without.
str local_of(msghdr& m) {
    // A socket delivers the message of its own family, so the length of the result, 4 or 16 bytes,
    // also tells the family.
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO && c->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
            in_pktinfo info;
            memcpy(&info, CMSG_DATA(c), sizeof info);
            return str(reinterpret_cast<const char*>(&info.ipi_addr), 4);
        }
        if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO &&
            c->cmsg_len >= CMSG_LEN(sizeof(in6_pktinfo))) {
            in6_pktinfo info;
            memcpy(&info, CMSG_DATA(c), sizeof info);
            return str(reinterpret_cast<const char*>(&info.ipi6_addr), 16);
        }
    }
    return str();
}

// One control message holding `info` at the start of the buffer; the
// size it takes.
template <typename info_type>
size_t put_control(char* buffer, size_t size, int level, int type, const info_type& info) {
    // The whole buffer is zeroed so that the padding between header and data holds no leftover
    // bytes. The buffer must be aligned for cmsghdr and hold at least CMSG_SPACE of the data, or
    // CMSG_FIRSTHDR and the copy below would go wrong.
    memset(buffer, 0, size);
    msghdr m{};
    m.msg_control = buffer;
    m.msg_controllen = size;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = level;
    c->cmsg_type = type;
    // CMSG_LEN counts header and data without the padding at the end; the size returned is
    // CMSG_SPACE, which includes it, as msg_controllen expects.
    c->cmsg_len = CMSG_LEN(sizeof info);
    memcpy(CMSG_DATA(c), &info, sizeof info);
    return CMSG_SPACE(sizeof info);
}

}  // namespace

udp_socket::~udp_socket() { close(); }

// May be called on a socket that is closed already. The event set is left first, because removing
// the entry needs the descriptor number, which the system may give to another file as soon as it
// is closed. The stamp offset is not reset here; the open calls do that.
void udp_socket::close() {
    unwatch();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    destination_.clear();
    destination_sa_length_ = 0;
    local_.clear();
    is_ipv6_ = false;
    stamps_kept_ = false;
    kept_stamp_ns_ = 0;
    locals_kept_ = false;
    last_local_.clear();
    source_.clear();
    destination_cache_.clear();
}

// Drops only the descriptor and its watch. Local address, destination and source stay, unlike
// after close(). With `close_it` false the number is forgotten without touching whatever it may
// refer to now.
void udp_socket::forget_descriptor(bool close_it) {
    unwatch();
    if (close_it && fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// The socket is in one event set at a time: watching in another set leaves the first. The set is
// remembered only when adding succeeded, so unwatch() never removes an entry that was not made.
// The set must outlive the watch, since only a pointer to it is kept.
void udp_socket::watch(event_set& set, uint64_t token) {
    if (fd_ < 0) return;
    if (watch_set_ && watch_set_ != &set) unwatch();
    if (set.add(fd_, token)) watch_set_ = &set;
}

void udp_socket::unwatch() {
    if (!watch_set_) return;
    watch_set_->remove(fd_);
    watch_set_ = nullptr;
}

// Moves the descriptor with all its state here and leaves `from` closed. What this socket held
// before is closed first.
void udp_socket::transfer(udp_socket& from) {
    close();
    is_ipv6_ = from.is_ipv6_;
    fd_ = from.fd_;
    watch_set_ = from.watch_set_;
    // The entry in the event set stays in place, with the token it was given, and now belongs to
    // this socket. Were the pointer left in `from`, its close() below would remove the entry.
    from.watch_set_ = nullptr;
    destination_ = from.destination_;
    destination_sa_ = from.destination_sa_;
    destination_sa_length_ = from.destination_sa_length_;
    local_ = from.local_;
    stamp_offset_ = from.stamp_offset_;
    stamp_pending_ = from.stamp_pending_;
    stamps_kept_ = from.stamps_kept_;
    kept_stamp_ns_ = from.kept_stamp_ns_;
    locals_kept_ = from.locals_kept_;
    last_local_ = from.last_local_;
    source_ = from.source_;
    destination_cache_.swap(from.destination_cache_);
    // Must come before from.close(), which would otherwise close the descriptor just taken over.
    from.fd_ = -1;
    from.close();
}

// Opens in steps on a local descriptor and stores it in `fd_` only once bind() succeeded, so a
// failed socket() or bind() leaves the object closed. Sixteen address bytes select IPv6, any other
// length IPv4. With `report` false a failed bind() is silent and the opening is logged at level 9
// instead of 7, which suits a caller that tries several ports.
bool udp_socket::open(int32_t port, const str& address, bool report) {
    // Tested before close(), so an illegal port leaves the socket that is open now untouched.
    if (illegal_port(port)) return false;
    close();
    // The offset between kernel stamps and our clock is taken afresh for each descriptor, from the
    // first stamp that receive_time() sees.
    stamp_offset_ = 0;
    stamp_pending_ = true;
    str text = address.empty() ? str() : ip_bytes_to_string(address, true);
    is_ipv6_ = address.length() == 16;
    const char* family = is_ipv6_ ? "IPv6" : "IPv4";
    sockaddr_storage sa;
    socklen_t len;
    int fd;
    if (is_ipv6_) {
        fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            log_message(log_category::general, 0, "UDP (IPv6): Could not open socket");
            is_ipv6_ = false;
            return false;
        }
        len = ip_adr::from_bytes(address, port).to_sockaddr(sa);
        // Must be set before bind(). Without it the IPv6 any address could take IPv4 traffic too
        // and collide with an IPv4 socket on the same port.
        if (address == ipv6_any_bytes) {
            int one = 1;
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        }
    } else {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            int e = errno;
            const char* m = e == ENFILE   ? "UDP (IPv4): Could not open socket (ENFILE)"
                            : e == EMFILE ? "UDP (IPv4): Could not open socket (EMFILE)"
                            : e == ENOMEM ? "UDP (IPv4): Could not open socket (ENOMEM)"
                                          : "UDP (IPv4): Could not open socket";
            log_message(log_category::general, 0, str(m));
            return false;
        }
        // A four-byte address other than 255.255.255.255 binds as it is;
        // anything else binds to the any address.
        bool usable = address.length() == 4 && address != str('\xff', 4);
        len = ip_adr::from_bytes(usable ? address : str(), port).to_sockaddr(sa);
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0) {
        int e = errno;
        if (report) {
            if (is_ipv6_)
                log_message(log_category::general, 0,
                            text.empty() ? str("UDP (IPv6): bind() to port %d failed (errno=%d)", format_arg_int(port),
                                               format_arg_int(e))
                                         : str("UDP (IPv6): bind() to port %s:%d failed (errno=%d)",
                                               format_arg_str(text), format_arg_int(port), format_arg_int(e)));
            else
                log_message(log_category::general, 0,
                            text.empty() ? str("UDP (IPv4): bind() to port %d failed", format_arg_int(port))
                                         : str("UDP (IPv4): bind() to port %s:%d failed", format_arg_str(text),
                                               format_arg_int(port)));
        }
        ::close(fd);
        is_ipv6_ = false;
        return false;
    }
    fd_ = fd;
    local_ = ip_adr::from_bytes(address, port);
    int level = report ? 7 : 9;
    if (port == 0) {
        log_message(log_category::general, level, "UDP (%s): Opening socket on %s", format_arg_cstr(family),
                    format_arg_str(text));
        // The system chose the port during bind(), so it is read back; local_ would otherwise keep
        // 0.
        sockaddr_storage bound;
        socklen_t bound_len = sizeof bound;
        ip_adr b;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_len) != 0 ||
            !ip_adr::from_sockaddr(bound, bound_len, b))
            return false;
        local_.port = b.port;
    } else {
        log_message(log_category::general, level, "UDP (%s): Opening socket on %s:%d", format_arg_cstr(family),
                    format_arg_str(text), format_arg_int(port));
    }
    return true;
}

bool udp_socket::open_broadcast(int32_t port) {
    if (illegal_port(port)) return false;
    // Also resets the family to IPv4, which this socket needs: later calls choose their address
    // sizes and options by it.
    close();
    stamp_offset_ = 0;
    stamp_pending_ = true;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        log_message(log_category::general, 0, "UDP (IPv4): Could not open broadcast socket");
        return false;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    set_nonblocking(fd);
    sockaddr_storage sa;
    socklen_t len = ip_adr::from_bytes(str(), port).to_sockaddr(sa);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0) {
        log_message(log_category::general, 0, "UDP (IPv4): bind() to broadcast port %d failed", format_arg_int(port));
        ::close(fd);
        return false;
    }
    fd_ = fd;
    local_ = ip_adr::from_bytes(ipv4_any_bytes, port);
    if (port == 0) {
        sockaddr_storage bound;
        socklen_t bound_len = sizeof bound;
        ip_adr b;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_len) == 0 &&
            ip_adr::from_sockaddr(bound, bound_len, b))
            local_.port = b.port;
    }
    log_message(log_category::general, 7, "UDP (IPv4): Opening broadcast socket on %d", format_arg_int(port));
    return true;
}

bool udp_socket::receive(str& data, ip_adr& source) {
    // Holds the largest UDP payload, so no datagram is cut short. It takes 64 KiB of stack;
    // receive_into() lets the caller bring a buffer instead.
    char buffer[65536];
    return receive_into(data, source, buffer, sizeof buffer);
}

// False means there is nothing more to read now or the descriptor is gone. True can come with
// empty data and source, after an error that concerns one call only, such as ECONNREFUSED from an
// earlier send; a loop that drains the socket then simply goes on. A datagram longer than `size`
// is cut to it.
bool udp_socket::receive_into(str& data, ip_adr& source, char* buffer, int size) {
    if (fd_ < 0) {
        data.clear();
        source.clear();
        return false;
    }
    sockaddr_storage from;
    socklen_t from_len = is_ipv6_ ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    ssize_t n = 0;
    // Only recvmsg() brings control messages; without a need for them the plainer recvfrom() does.
    if (stamps_kept_ || locals_kept_) {
        iovec part{buffer, static_cast<size_t>(size)};
        alignas(cmsghdr) char control[receive_control_size];
        msghdr m;
        prepare_receive(m, part, from, from_len, control, sizeof control);
        n = recvmsg(fd_, &m, MSG_DONTWAIT);
        from_len = m.msg_namelen;
        // A failed read keeps the stamp and local address of the datagram before.
        if (n >= 0 && stamps_kept_) kept_stamp_ns_ = stamp_of(m);
        if (n >= 0 && locals_kept_) last_local_ = local_of(m);
    } else {
        n = recvfrom(fd_, buffer, static_cast<size_t>(size), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                     &from_len);
    }
    if (n < 0) {
        // Saved at once, as the calls below may change errno.
        int e = errno;
        data.clear();
        source.clear();
        if (e == EAGAIN || e == EWOULDBLOCK) return false;
        log_message_lazy(log_category::general, 5, [&] {
            str where = local_.to_string();
            const char* f = receive_error_format(e);
            return f ? str(f, format_arg_str(where))
                     : str("UDP: recvfrom %s returns error %d", format_arg_str(where), format_arg_int(e));
        });
        // The descriptor is gone or was never ours (EBADF, ENOTSOCK: the
        // number may belong to someone else now, so it is not closed), or
        // the socket refuses the call (EINVAL): it will not get better.
        if (e == EBADF || e == ENOTSOCK) {
            forget_descriptor(false);
            return false;
        }
        if (e == EINVAL) {
            forget_descriptor(true);
            return false;
        }
        return true;
    }
    take_source(from, from_len, source);
    data = str(buffer, static_cast<int>(n));
    return true;
}

// A source that cannot be converted is logged and cleared, but the datagram is still delivered by
// the callers; code that answers must expect an empty source.
void udp_socket::take_source(const sockaddr_storage& from, socklen_t length, ip_adr& source) {
    if (ip_adr::from_sockaddr(from, length, source)) return;
    log_message(log_category::general, 0, "UDP: from size = %d", format_arg_int(static_cast<int32_t>(length)));
    source.clear();
}

// Fills the batch with up to its capacity of datagrams in one system call and returns their
// number. What the batch still held is discarded, so take_waiting() should have emptied it first.
// An error gives 0 just as an empty queue does, and is not logged.
int udp_socket::receive_waiting(udp_waiting& batch) {
    batch.count = 0;
    batch.next = 0;
    if (fd_ < 0) return 0;
    constexpr int n = udp_waiting::capacity;
    mmsghdr messages[n];
    iovec parts[n];
    alignas(cmsghdr) char controls[n][receive_control_size];
    const socklen_t from_len = is_ipv6_ ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    for (int k = 0; k < n; ++k) {
        // Each datagram has its own fixed slice of the shared buffer: number 3 starts at 3 *
        // buffer_size. take_waiting() computes the same position, so the two must change together.
        parts[k] = {batch.buffers.data() + static_cast<size_t>(k) * udp_waiting::buffer_size, udp_waiting::buffer_size};
        prepare_receive(messages[k].msg_hdr, parts[k], batch.sources[k], from_len, controls[k],
                        stamps_kept_ || locals_kept_ ? sizeof controls[k] : 0);
    }
    int got = recvmmsg(fd_, messages, n, MSG_DONTWAIT, nullptr);
    if (got <= 0) return 0;
    for (int k = 0; k < got; ++k) {
        batch.lengths[k] = static_cast<int>(messages[k].msg_len);
        batch.source_lengths[k] = messages[k].msg_hdr.msg_namelen;
        batch.stamps[k] = stamps_kept_ ? stamp_of(messages[k].msg_hdr) : 0;
        batch.locals[k] = locals_kept_ ? local_of(messages[k].msg_hdr) : str();
    }
    batch.count = got;
    return got;
}

// Hands out the datagrams in the order they were read, without a system call; false once the batch
// is used up.
bool udp_socket::take_waiting(udp_waiting& batch, str& data, ip_adr& source) {
    if (batch.next >= batch.count) return false;
    const int k = batch.next++;
    // Makes receive_time(), waited_ns() and the last local address speak of this datagram, not of
    // the last one in the batch. They must therefore be asked before the next one is taken.
    if (stamps_kept_) kept_stamp_ns_ = batch.stamps[k];
    if (locals_kept_) last_local_ = batch.locals[k];
    take_source(batch.sources[k], batch.source_lengths[k], source);
    data = str(batch.buffers.data() + static_cast<size_t>(k) * udp_waiting::buffer_size, batch.lengths[k]);
    return true;
}

// Keeps the destination in socket address form as well, so repeated sends need no conversion. The
// length is part of the test because after close() it is 0: an equal destination must then still
// be converted.
bool udp_socket::set_destination(const ip_adr& destination) {
    // The relay paths set the destination before every send.
    if (destination == destination_ && destination_sa_length_ != 0) return true;
    destination_ = destination;
    sockaddr_storage sa;
    destination_sa_length_ = destination_.to_sockaddr(sa);
    memcpy(&destination_sa_, &sa, destination_sa_length_);
    return true;
}

void udp_socket::set_source(const str& address) { source_ = address; }

// Builds the control message that sets the source address of outgoing datagrams and returns its
// size. 0 means that none was built, because the address is empty or of the other family; the
// callers then send without one and the kernel chooses the source.
size_t udp_socket::source_control(const str& source, char* buffer, size_t size) const {
    if (source.length() == 16 && is_ipv6_) {
        // The interface index stays 0, which leaves the choice of interface to routing.
        in6_pktinfo info{};
        memcpy(&info.ipi6_addr, source.view().data(), 16);
        return put_control(buffer, size, IPPROTO_IPV6, IPV6_PKTINFO, info);
    }
    if (source.length() == 4 && !is_ipv6_) {
        in_pktinfo info{};
        // For sending, the source goes into ipi_spec_dst; local_of() reads ipi_addr, which holds
        // the destination of a received datagram.
        memcpy(&info.ipi_spec_dst, source.view().data(), 4);
        return put_control(buffer, size, IPPROTO_IP, IP_PKTINFO, info);
    }
    return 0;
}

// Takes effect only on an open socket, and close() forgets it. The flag is set only when the
// kernel agreed, so reads do not ask for control data in vain.
void udp_socket::keep_local_addresses() {
    int one = 1;
    if (fd_ < 0 || locals_kept_) return;
    int r = is_ipv6_ ? setsockopt(fd_, IPPROTO_IPV6, IPV6_RECVPKTINFO, &one, sizeof one)
                     : setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    if (r == 0) locals_kept_ = true;
}

bool udp_socket::send(const str& data) {
    if (data.empty()) return false;
    return send_bytes(data.view().data(), data.length());
}

// Port 0 counts as no destination. A length of 0 is allowed here and sends an empty datagram,
// while send() refuses empty data.
bool udp_socket::send_bytes(const void* bytes, int length) {
    if (destination_.port == 0 || length < 0) return false;
    return send_datagram(bytes, length, &destination_sa_.any, destination_sa_length_, source_);
}

// Leaves the stored destination and source alone, so a single datagram can go elsewhere without
// disturbing the stream of send().
bool udp_socket::send_to(const str& data, const ip_adr& destination, const str& source) {
    if (data.empty() || destination.port == 0) return false;
    sockaddr_storage sa;
    const socklen_t length = destination.to_sockaddr(sa);
    return send_datagram(data.view().data(), data.length(), reinterpret_cast<const sockaddr*>(&sa), length, source);
}

// True only when the system took the whole datagram. Without a source the plain sendto() is
// enough.
bool udp_socket::send_datagram(const void* bytes, int length, const sockaddr* to, socklen_t to_length,
                               const str& source) {
    if (source.empty()) return sendto(fd_, bytes, static_cast<size_t>(length), 0, to, to_length) == length;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in6_pktinfo))];
    iovec part{const_cast<void*>(bytes), static_cast<size_t>(length)};
    msghdr m{};
    m.msg_name = const_cast<sockaddr*>(to);
    m.msg_namelen = to_length;
    m.msg_iov = &part;
    m.msg_iovlen = 1;
    // The control pointer is set only when there is a message; with size 0 it stays null.
    m.msg_controllen = source_control(source, control, sizeof control);
    if (m.msg_controllen != 0) m.msg_control = control;
    return sendmsg(fd_, &m, 0) == length;
}

// Sends the packets to the stored destination, at most 64 per system call: 150 packets leave as
// 64, 64 and 22. The result is true only when every packet was sent whole; false does not mean
// that nothing left, so a caller that repeats the call would send some twice.
bool udp_socket::send_many(const str* packets, int count) {
    if (destination_.port == 0 || count <= 0) return false;
    constexpr int chunk = 64;
    mmsghdr messages[chunk];
    iovec parts[chunk];
    // Every datagram carries the same source, so they share one block.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in6_pktinfo))];
    const size_t control_size = source_control(source_, control, sizeof control);
    bool all = true;
    for (int at = 0; at < count;) {
        int n = 0;
        for (; at < count && n < chunk; ++at) {
            // An empty packet makes the result false but takes no slot, so `n` counts only the
            // messages prepared and stays in step with `parts`.
            if (packets[at].empty()) {
                all = false;
                continue;
            }
            parts[n] = {const_cast<char*>(packets[at].view().data()), static_cast<size_t>(packets[at].length())};
            msghdr& m = messages[n].msg_hdr;
            m = msghdr{};
            m.msg_name = &destination_sa_;
            m.msg_namelen = destination_sa_length_;
            m.msg_iov = &parts[n];
            m.msg_iovlen = 1;
            if (control_size != 0) {
                m.msg_control = control;
                m.msg_controllen = control_size;
            }
            ++n;
        }
        for (int sent = 0; sent < n;) {
            // May take fewer than offered, so the loop goes on behind those that left. An error is
            // returned only when the first message fails: with 10 prepared and the fifth refused,
            // one call returns 4, the next fails, and sending resumes at the sixth.
            int r = sendmmsg(fd_, messages + sent, static_cast<unsigned>(n - sent), 0);
            if (r <= 0) {
                // The first of the rest failed; the others are tried, as
                // separate sends would be.
                all = false;
                ++sent;
                continue;
            }
            for (int k = sent; k < sent + r; ++k)
                if (messages[k].msg_len != parts[k].iov_len) all = false;
            sent += r;
        }
    }
    return all;
}

// Sends the first `n` bytes, or all when there are fewer: 160 asked of 100 bytes sends 100.
bool udp_socket::send_prefix(const str& data, int n) {
    if (data.empty() || n <= 0) return false;
    if (n > data.length()) n = data.length();
    return send_bytes(data.view().data(), n);
}

// Needs an open socket, as the mark belongs to the descriptor; a failure is only logged.
void udp_socket::set_tos(const str& dscp) {
    int tos = dscp_to_tos(dscp);
    unsigned char byte = static_cast<unsigned char>(tos);
    bool ok = setsockopt(fd_, IPPROTO_IP, IP_TOS, &byte, sizeof byte) == 0;
    // IPv6 packets carry the value in the traffic class; IP_TOS alone marks
    // only the IPv4 packets of a socket.
    if (is_ipv6_) ok = setsockopt(fd_, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos) == 0 && ok;
    if (!ok) log_message(log_category::general, 1, "UDP: TOS could not be set");
}

void udp_socket::set_receive_buffer(int bytes) {
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0)
        log_message(log_category::general, 1, "UDP: receive buffer could not be set");
}

// The two families have separate options, and the value is handed over as one byte for IPv4 and as
// an int for IPv6.
void udp_socket::set_multicast_ttl(int value) {
    if (is_ipv6_) {
        setsockopt(fd_, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &value, sizeof value);
    } else {
        unsigned char ttl = static_cast<unsigned char>(value);
        setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    }
}

// Works for IPv4 groups. With an empty interface address the request keeps the any address and the
// kernel picks the interface.
void udp_socket::join_multicast(const str& group, const str& interface_address) {
    ip_mreq request;
    memset(&request, 0, sizeof request);
    // Appending four zero bytes guarantees that memcpy finds four to read, even when the group is
    // shorter. The temporary string lives until the end of the statement, so its view stays valid
    // during the copy.
    memcpy(&request.imr_multiaddr, str(group.left(4) + str(static_cast<unsigned char>(0), 4)).view().data(), 4);
    if (!interface_address.empty()) {
        memcpy(&request.imr_interface,
               str(interface_address.left(4) + str(static_cast<unsigned char>(0), 4)).view().data(), 4);
        log_message(log_category::general, 4, "Join multicast group on address %s",
                    format_arg_str(ip_bytes_to_string(interface_address, true)));
    }
    str text = ip_bytes_to_string(group, true);
    // A host without a multicast route refuses the membership (ENODEV):
    // only what listens on the group misses it, the port serves as ever.
    if (setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0)
        log_message(log_category::general, 3,
                    "Could not join multicast group %s (%s): devices that look for the server on that group do "
                    "not find it",
                    format_arg_str(text), format_arg_cstr(strerror(errno)));
    else
        log_message(log_category::general, 8, "Joined multicast group %s", format_arg_str(text));
}

// A socket bound to a definite address answers with that. One bound to an any address looks up the
// host's address towards the destination and pairs it with its own port. Answers are cached until
// the socket is closed or the cache is full, so a change of the host's addresses shows only after
// that.
ip_adr udp_socket::local_address_towards(const str& destination) {
    if (local_.address != ipv4_any_bytes && local_.address != ipv6_any_bytes) return local_;
    auto hit = destination_cache_.find(destination);
    if (hit != destination_cache_.end()) return hit->second;
    // A full cache is dropped as a whole, which bounds its memory without tracking the age of
    // entries.
    if (static_cast<int32_t>(destination_cache_.size()) >= local_cache_limit) destination_cache_.clear();
    ip_adr local = ip_adr::from_bytes(get_ip_adr(destination), local_.port);
    destination_cache_[destination] = local;
    return local;
}

void udp_socket::keep_receive_stamps() {
    int one = 1;
    if (fd_ >= 0 && setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMP, &one, sizeof one) == 0) stamps_kept_ = true;
}

// Arrival time of the datagram delivered last, on the scale of clock_ns(); `default_time` when
// there is no socket or no stamp.
uint64_t udp_socket::receive_time(uint64_t default_time) {
    if (fd_ < 0) return default_time;
    int64_t stamp = kept_stamp_ns_;
    if (!stamps_kept_) {
        timeval tv{};
        if (ioctl(fd_, SIOCGSTAMP, &tv) != 0) return default_time;
        stamp = timeval_ns(tv);
    }
    if (stamp == 0) return default_time;
    if (stamp_pending_) {
        // The first stamp fixes the distance between the kernel's clock and ours, and later ones
        // keep their exact spacing. With our clock at 1000 and a stamp of 9000 the offset is
        // -8000, so a stamp of 9020 gives 1020, however late it is read.
        stamp_offset_ = static_cast<int64_t>(clock_ns()) - stamp;
        stamp_pending_ = false;
    }
    return static_cast<uint64_t>(stamp + stamp_offset_);
}

// How long the datagram delivered last lay in the kernel before this call; 0 when that is not
// known.
uint64_t udp_socket::waited_ns() {
    constexpr int64_t longest_wait_ns = 10000000000;
    if (fd_ < 0) return 0;
    // A socket that keeps its stamps has the kernel keep none for the ioctl.
    int64_t stamp = kept_stamp_ns_;
    if (!stamps_kept_) {
        timespec ts{};
        if (ioctl(fd_, SIOCGSTAMPNS, &ts) != 0) return 0;
        stamp = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    } else if (stamp == 0) {
        return 0;
    }
    timespec now{};
    // Kernel stamps are in real time, so the comparison needs that clock and not clock_ns().
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t waited = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec - stamp;
    // Real time can be set while a datagram waits. A negative result or one above 10 s is
    // therefore taken as unknown and gives 0.
    return waited > 0 && waited <= longest_wait_ns ? static_cast<uint64_t>(waited) : 0;
}

// Turns a class name or a number into the TOS byte. A number is the byte itself and not the DSCP:
// "46" gives 46, while "ef" gives 184, which is 46 * 4. Text that matches no form gives 0.
int dscp_to_tos(const str& text) {
    int tos = 0;
    auto lower = [](int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    if (text.is_integer()) {
        tos = text.to_int();
    } else if (text.length() == 3 && lower(text.at(0)) == 'c' && lower(text.at(1)) == 's') {
        // "cs3" gives 96.
        tos = (text.at(2) - '0') * 32;
    } else if (text.length() == 4 && lower(text.at(0)) == 'a' && lower(text.at(1)) == 'f') {
        // "af41" gives (4 * 4 + 1) * 8 = 136.
        tos = ((text.at(2) - '0') * 4 + (text.at(3) - '0')) * 8;
    } else if (text.equals_nocase("ef")) {
        tos = 184;
    }
    // Keeps the result between 0 and 224, the value of "cs7". This also covers names with a digit
    // out of range: "cs9" would give 288.
    if (tos < 0) tos = 0;
    if (tos > 224) tos = 224;
    return tos;
}
