#include "net/udp_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/format.h"
#include "core/log.h"

namespace {

// The socket address of address bytes and a port; its length, 0 for an
// address that is neither 4 nor 16 bytes.
socklen_t to_sockaddr(const str& address, int32_t port, sockaddr_storage& out) {
    memset(&out, 0, sizeof out);
    if (address.length() == 16) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&out);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<uint16_t>(port));
        memcpy(&a->sin6_addr, address.view().data(), 16);
        return sizeof *a;
    }
    if (address.length() == 4) {
        auto* a = reinterpret_cast<sockaddr_in*>(&out);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<uint16_t>(port));
        memcpy(&a->sin_addr, address.view().data(), 4);
        return sizeof *a;
    }
    return 0;
}

}  // namespace

udp_socket::~udp_socket() { close(); }

bool udp_socket::open(int32_t port, const str& local_address) {
    close();
    sockaddr_storage sa;
    socklen_t len = to_sockaddr(local_address, port, sa);
    if (len == 0) return false;
    int fd = socket(sa.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0) {
        ::close(fd);
        return false;
    }
    sockaddr_storage bound;
    socklen_t bound_len = sizeof bound;
    local_.address = local_address;
    local_.port = port;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_len) == 0)
        local_.port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                        : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    fd_ = fd;
    return true;
}

bool udp_socket::set_destination(const ip_adr& destination) {
    destination_ = destination;
    return true;
}

bool udp_socket::send(const str& text) { return !text.empty() && send_bytes(text, text.length()); }

bool udp_socket::send_bytes(const str& text, int n) {
    if (text.empty() || fd_ < 0 || n <= 0) return false;
    if (n > text.length()) n = text.length();
    sockaddr_storage sa;
    socklen_t len = to_sockaddr(destination_.address, destination_.port, sa);
    if (len == 0) return false;
    return sendto(fd_, text.view().data(), static_cast<size_t>(n), MSG_DONTWAIT | MSG_NOSIGNAL,
                  reinterpret_cast<sockaddr*>(&sa), len) == n;
}

void udp_socket::receive(str& datagram, ip_adr& source) {
    constexpr int buffer_size = 65536;
    datagram.clear();
    source = ip_adr();
    if (fd_ < 0) return;
    str buffer;
    buffer.writable(buffer_size);
    sockaddr_storage from;
    socklen_t from_len = sizeof from;
    ssize_t n = recvfrom(fd_, buffer.c_str_writable(), buffer_size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                         &from_len);
    if (n < 0) {
        int e = errno;
        if (e != EAGAIN && e != EWOULDBLOCK && log_enabled(log_category::general, 5))
            log_add_message_global(log_category::general, 5, 0,
                                   str("UDP: recvfrom returned error %d", format_arg_int(e)), str());
        return;
    }
    datagram = buffer.left(static_cast<int>(n));
    if (from.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&from);
        source.address = str(&a->sin6_addr, 16);
        source.port = ntohs(a->sin6_port);
    } else if (from.ss_family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&from);
        source.address = str(&a->sin_addr, 4);
        source.port = ntohs(a->sin_port);
    }
}

void udp_socket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}
