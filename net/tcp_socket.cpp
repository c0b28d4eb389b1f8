/*
 * Implements shared handles on TCP connections and listening sockets: copies point to one counted
 * record, and the last release closes the descriptor and deletes it. Output collects in a queue
 * and leaves through `send`, which writes to the descriptor or, for a connection carried by a
 * tunnel, calls one of two installed sender functions. A non-blocking `connect` is completed by
 * `finish_connect`, which `send` calls when needed. `fail` closes the descriptor but keeps the
 * record, so that the other holders see the failed state.
 */
#include "net/tcp_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/shared_words.h"
#include "net/host_address.h"
#include "net/host_utils.h"

namespace {

// Both are null until installed; until then `send` discards the output of that kind of tunnel
// connection.
void (*through_tunnel_sender)(int32_t, const ip_adr&, const str&) = nullptr;
void (*tunnel_client_sender)(const str&, const ip_adr&, const str&) = nullptr;

void release_listening_record(tcp_listening_record* r) {
    if (!r) return;
    // Accepted connections hold references too, so the record can outlive the listener that
    // created it.
    if (--r->references > 0) return;
    if (r->descriptor >= 0) ::close(r->descriptor);
    delete r;
}

// Errors after which a connection cannot carry another byte.
bool is_momentary(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR || e == ENOBUFS || e == ENOMEM; }

str peer_text(const ip_adr& peer) { return ip_bytes_to_string(peer.address, true); }

}  // namespace

void set_through_tunnel_sender(void (*through_tunnel)(int32_t, const ip_adr&, const str&)) {
    through_tunnel_sender = through_tunnel;
}

void set_tunnel_client_sender(void (*tunnel_client)(const str&, const ip_adr&, const str&)) {
    tunnel_client_sender = tunnel_client;
}

bool through_tunnel_sender_installed() { return through_tunnel_sender != nullptr; }

bool tunnel_client_sender_installed() { return tunnel_client_sender != nullptr; }

tcp_connection::tcp_connection(tcp_listening_record* from) : listener(from) {
    if (from) {
        ++from->references;
        // Copied, so a later `listen` on the same record with another setting does not change this
        // connection.
        tls = from->tls;
    }
}

// Listeners.

tcp_listener::tcp_listener(const tcp_listener& other) : record_(other.record_) {
    if (record_) ++record_->references;
}

tcp_listener& tcp_listener::operator=(const tcp_listener& other) {
    // The new record is counted before the old one is released; otherwise assigning the sole
    // holder to itself would delete the record it is about to keep.
    if (other.record_) ++other.record_->references;
    tcp_listening_record* old = record_;
    record_ = other.record_;
    release_listening_record(old);
    return *this;
}

void tcp_listener::create() {
    release();
    record_ = new tcp_listening_record;
    record_->references = 1;
}

void tcp_listener::release() {
    tcp_listening_record* r = record_;
    record_ = nullptr;
    release_listening_record(r);
}

// Closes the descriptor for every holder of the record but keeps the record, unlike `release`,
// which gives up only this handle's share.
void tcp_listener::close() {
    if (!record_ || record_->descriptor < 0) return;
    ::close(record_->descriptor);
    record_->descriptor = -1;
}

// Reuses the record, so copies of this listener see the new socket. The result tells whether the
// socket could be opened and bound; a refused ::listen shows as a descriptor of -1.
bool tcp_listener::listen(int32_t port, const str& address, bool tls) {
    if (!record_) create();
    close();
    // `set_backlog` skips a value equal to the stored one, so without this reset a second `listen`
    // would never start the new descriptor listening.
    record_->backlog = 0;
    str text = address.empty() ? str() : ip_bytes_to_string(address, true);
    bool v6 = address.length() == 16;
    const char* family = v6 ? "IPv6" : "IPv4";
    int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log_message(log_category::general, 0,
                    str(v6 ? "(IPv6)Could not open socket" : "TCP(IPv4):Could not open socket"));
        return false;
    }
    set_nonblocking(fd);
    int one = 1;
    // Keeps the IPv6 wildcard socket off IPv4, so that a separate IPv4 listener can bind the same
    // port.
    if (v6 && address == ipv6_any_bytes) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    // Allows binding the port again while connections of an earlier listener are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bool usable = v6 || (address.length() == 4 && address != str('\xff', 4));
    sockaddr_storage sa;
    socklen_t len = ip_adr::from_bytes(usable ? address : str(), port).to_sockaddr(sa);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0) {
        // Saved first, because the close and the formatting below may change errno.
        int e = errno;
        const char* name = e == EACCES ? "EACCES" : e == EADDRINUSE ? "EADDRINUSE" : e == EINVAL ? "EINVAL" : nullptr;
        str suffix = name ? str(" (%s)", format_arg_cstr(name)) : str();
        ::close(fd);
        if (!text.empty())
            log_message(log_category::general, 0, "TCP(%s): Could not bind socket to port %d on IP %s%s",
                        format_arg_cstr(family), format_arg_int(port), format_arg_str(text), format_arg_str(suffix));
        else
            log_message(log_category::general, 0, "TCP(%s): Could not bind socket to port %d%s",
                        format_arg_cstr(family), format_arg_int(port), format_arg_str(suffix));
        return false;
    }
    if (port == 0) {
        // The port the system chose, for both families.
        sockaddr_storage bound;
        socklen_t bound_len = sizeof bound;
        ip_adr b;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_len) == 0 &&
            ip_adr::from_sockaddr(bound, bound_len, b))
            port = b.port;
    }
    record_->descriptor = fd;
    record_->port = port;
    record_->address = address;
    record_->tls = tls;
    set_backlog(10);
    // Once it listens (a failed listen() has logged why): whoever waits for
    // the line, a supervisor or a test, may connect at once.
    if (record_->descriptor >= 0)
        log_message(log_category::general, 7, "TCP(%s): Opening socket on %s:%d", format_arg_cstr(family),
                    format_arg_str(text), format_arg_int(port));
    return true;
}

int32_t kernel_listen_backlog() {
    // Read once, at the first call, so a later change of the kernel setting goes unnoticed while
    // the process runs. An unreadable file or a value of 0 gives 4096.
    static const int32_t limit = [] {
        const int32_t read = read_file(str("/proc/sys/net/core/somaxconn"), true).trim_set(whitespace_str).to_int();
        return read > 0 ? read : 4096;
    }();
    return limit;
}

void tcp_listener::set_backlog(int32_t backlog) {
    if (!record_ || record_->descriptor < 0) return;
    if (backlog < 0) backlog = 0;
    // Clamped before the comparison: with a limit of 4096, asking twice for 5000 stores 4096 and
    // calls ::listen only once.
    if (backlog > kernel_listen_backlog()) backlog = kernel_listen_backlog();
    if (backlog == record_->backlog) return;
    record_->backlog = backlog;
    // On a socket that already listens this only changes the backlog.
    if (::listen(record_->descriptor, backlog) != 0) {
        ::close(record_->descriptor);
        record_->descriptor = -1;
        log_message(log_category::general, 0, "Could not listen");
    }
}

// Connections.

tcp_socket::tcp_socket(const tcp_socket& other) : conn_(other.conn_) {
    if (conn_) ++conn_->references;
}

tcp_socket& tcp_socket::operator=(const tcp_socket& other) {
    if (this == &other || conn_ == other.conn_) return *this;
    if (other.conn_) ++other.conn_->references;
    tcp_connection* keep = other.conn_;
    release();
    conn_ = keep;
    return *this;
}

void tcp_socket::release() {
    tcp_connection* c = conn_;
    if (!c) return;
    // The handle is emptied first, so a sender called further down cannot reach the dying
    // connection through it.
    conn_ = nullptr;
    if (--c->references > 0) return;
    if (c->descriptor >= 0) ::close(c->descriptor);
    c->descriptor = -1;
    // Empty data tells the tunnel that the connection has ended; it goes out only when the last
    // holder lets go.
    if (c->tunnel_id != 0 && through_tunnel_sender) through_tunnel_sender(c->tunnel_id, c->peer, str());
    if (!c->tunnel_key.empty() && tunnel_client_sender) tunnel_client_sender(c->tunnel_key, c->peer, str());
    release_listening_record(c->listener);
    delete c;
}

// Leaves the reference count alone: each holder still has to release the record. Queued output is
// dropped, as no descriptor is left to carry it.
void tcp_socket::fail() {
    if (!conn_) return;
    if (conn_->descriptor >= 0) ::close(conn_->descriptor);
    conn_->descriptor = -1;
    conn_->connecting = false;
    conn_->failed = true;
    conn_->output.clear();
    conn_->pending.clear();
    conn_->output_bytes = 0;
}

// Reports no result: the new record carries `failed`, or `connecting` while the handshake runs.
void tcp_socket::connect(const ip_adr& destination, bool non_blocking) {
    release();
    conn_ = new tcp_connection;
    conn_->references = 1;
    conn_->peer = destination;
    int fd = socket(destination.address.length() == 16 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log_message(log_category::general, 0, "Could not open a socket for %s",
                    format_arg_str(destination.to_string()));
        conn_->failed = true;
        return;
    }
    conn_->descriptor = fd;
    if (non_blocking) set_nonblocking(fd);
    sockaddr_storage sa;
    socklen_t len = destination.to_sockaddr(sa);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), len);
    if (rc == 0 || errno == EINPROGRESS) {
        conn_->connecting = rc != 0;
        // Takes the peer back from the structure given to the kernel, so `peer` names the address
        // really used.
        if (destination.address.length() != 16) ip_adr::from_sockaddr(sa, len, conn_->peer);
        return;
    }
    log_message(log_category::general, 3, "Could not connect to %s", format_arg_str(destination.to_string()));
    fail();
}

bool tcp_socket::finish_connect() {
    if (!conn_ || conn_->descriptor < 0) return false;
    if (!conn_->connecting) return true;
    int error = 0;
    socklen_t len = sizeof error;
    // SO_ERROR gives the outcome of the background connect, but it is also 0 while the attempt is
    // still running.
    if (getsockopt(conn_->descriptor, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
    if (error != 0) {
        log_message(log_category::general, 3, "Could not connect to %s", format_arg_str(conn_->peer.to_string()));
        fail();
        return false;
    }
    sockaddr_storage sa;
    socklen_t sa_len = sizeof sa;
    // Fails until the handshake is complete. The result is then false with `connecting` still set
    // and `failed` not, which callers can tell from a refused connection.
    if (getpeername(conn_->descriptor, reinterpret_cast<sockaddr*>(&sa), &sa_len) != 0) return false;
    conn_->connecting = false;
    return true;
}

// Returns 0 or the errno value. A failed accept also leaves a record in this handle, without a
// descriptor but with its reference to the listener.
int tcp_socket::accept(const tcp_listener& listener) {
    release();
    tcp_listening_record* r = listener.record();
    conn_ = new tcp_connection(r);
    conn_->references = 1;
    bool v6 = r && r->address.length() == 16;
    sockaddr_storage sa;
    socklen_t len = sizeof sa;
    int fd = r ? accept4(r->descriptor, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC | SOCK_NONBLOCK) : -1;
    if (fd < 0) {
        int e = r ? errno : EBADF;
        const char* m = e == EAGAIN || e == EWOULDBLOCK ? (v6 ? "Accept6 would block" : "Accept would block")
                        : e == ECONNABORTED
                            ? (v6 ? "Accept6 connection already aborted" : "Accept connection already aborted")
                        : e == EMFILE ? "Too many open file descriptors"
                        : e == ENFILE ? "Too many open files"
                                      : (v6 ? "Accept6 failed" : "Accept failed");
        log_message(log_category::general, 8, str(m));
        // A listening descriptor that is gone or no socket (EBADF, ENOTSOCK:
        // the number may be someone else's now) or that does not listen
        // (EINVAL) would be reported ready in every pass: drop it.
        if (r && r->descriptor >= 0 && (e == EBADF || e == ENOTSOCK || e == EINVAL)) {
            // After EINVAL the number still belongs to this socket and is closed; after the other
            // two it may belong to someone else, so it is only forgotten.
            if (e == EINVAL) ::close(r->descriptor);
            r->descriptor = -1;
        }
        return e;
    }
    conn_->descriptor = fd;
    ip_adr::from_sockaddr(sa, len, conn_->peer);
    // Called for its side effect: it stores the local address while the descriptor is open, so the
    // address is still known after a close.
    local_address();
    return 0;
}

// An empty result can mean nothing to read yet, the end of the stream or an error; `failed`
// separates the first from the other two.
str tcp_socket::receive() {
    if (!conn_ || conn_->descriptor < 0) return str();
    char buffer[tcp_receive_chunk];
    ssize_t n = recv(conn_->descriptor, buffer, sizeof buffer, 0);
    if (n > 0) {
        // Received bytes prove that the connection stands, even if `finish_connect` has not run.
        conn_->connecting = false;
        return str(buffer, static_cast<int>(n));
    }
    if (n == 0) {
        // Only the flag is set at the end of the stream. The descriptor and the queue stay, so a
        // peer that closed just its sending side can still be sent the rest.
        conn_->failed = true;
        return str();
    }
    int e = errno;
    if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) return str();
    if (conn_->connecting)
        log_message(log_category::general, 3, "Could not connect to %s", format_arg_str(conn_->peer.to_string()));
    fail();
    return str();
}

// Needs a connection, which both callers check. `output_bytes` counts `pending` and `output`
// together. Exceeding the limit ends the connection, because leaving out a piece would corrupt the
// stream.
bool tcp_socket::take_output(const str& data) {
    if (conn_->output_bytes + data.length() > tcp_output_limit) {
        log_message(log_category::general, 1, "TCP: output to %s exceeds %d bytes, closing the connection",
                    format_arg_str(conn_->peer.to_string()), format_arg_int(static_cast<int32_t>(tcp_output_limit)));
        fail();
        return false;
    }
    conn_->output.push_back(data);
    conn_->output_bytes += data.length();
    return true;
}

// Writes nothing itself; a later `send`, even with empty data, moves the bytes on.
bool tcp_socket::queue(const str& data) {
    if (!conn_ || data.empty()) return false;
    return take_output(data);
}

void tcp_socket::clear_output() {
    if (!conn_) return;
    conn_->output.clear();
    conn_->pending.clear();
    conn_->output_bytes = 0;
}

// Does not flush: what is still queued here can no longer be sent, while receiving goes on.
void tcp_socket::shutdown_output() {
    if (conn_ && conn_->descriptor >= 0) shutdown(conn_->descriptor, SHUT_WR);
}

// True means the data was accepted, not that it has left; what the kernel did not take stays
// queued for a later call.
bool tcp_socket::send(const str& data) {
    if (!conn_) return false;
    tcp_connection& c = *conn_;
    bool own_carrier = c.tunnel_id == 0 && c.tunnel_key.empty();
    if (own_carrier && c.descriptor < 0) {
        log_message(log_category::general, 1, "Could not send via TCP: %d bytes to %s, invalid socket",
                    format_arg_int(data.length()), format_arg_str(peer_text(c.peer)));
        clear_output();
        return false;
    }
    if (!data.empty() && !take_output(data)) return false;
    if (!own_carrier) {
        // The size is tested before a piece is added, so a batch may exceed the chunk: if that
        // were 1000, two pieces of 600 would leave as 1200. One call passes on one batch.
        while (!c.output.empty() && c.pending.length() < tcp_send_chunk) {
            c.pending += c.output.front();
            c.output.pop_front();
        }
        // A sender must not be called with empty data here, as that would announce the end of the
        // connection.
        if (c.pending.empty()) return true;
        if (c.tunnel_id != 0) {
            if (through_tunnel_sender) through_tunnel_sender(c.tunnel_id, c.peer, c.pending);
        } else if (tunnel_client_sender) {
            tunnel_client_sender(c.tunnel_key, c.peer, c.pending);
        }
        c.output_bytes -= c.pending.length();
        c.pending.clear();
        return true;
    }
    if (c.pending.empty() && c.output.empty()) return true;
    // A handshake still under way counts as success with the data kept in the queue; only a failed
    // attempt returns false.
    if (c.connecting && !finish_connect()) return !conn_->failed;
    // The pieces leave in one gathered write straight from their own
    // buffers: a large answer is not copied to be joined with its head.
    if (c.pending.empty()) {
        c.pending = c.output.front();
        c.output.pop_front();
    }
    iovec parts[tcp_send_pieces];
    int count = 0;
    int32_t total = 0;
    auto add = [&](const str& piece) {
        // Cuts the last piece to the write limit: if that were 1000, pieces of 700 and 500 would
        // be offered as 700 and 300.
        const int32_t n = std::min(piece.length(), tcp_write_limit - total);
        parts[count++] = {const_cast<char*>(piece.view().data()), static_cast<size_t>(n)};
        total += n;
    };
    add(c.pending);
    for (auto it = c.output.begin(); it != c.output.end() && count < tcp_send_pieces && total < tcp_write_limit; ++it)
        add(*it);
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<size_t>(count);
    // The flags keep the call from blocking even on a blocking socket, and turn a write to a
    // broken connection into EPIPE instead of a SIGPIPE that could end the process.
    ssize_t sent = ::sendmsg(c.descriptor, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) {
        c.output_bytes -= sent;
        // Removes what was sent from the front. With 100 bytes pending, pieces of 50 and 200
        // queued and 120 sent, the 100 go, the 50 become pending and lose 20, and 30 pending plus
        // 200 queued remain.
        for (int32_t left = static_cast<int32_t>(sent); left > 0;) {
            if (left < c.pending.length()) {
                c.pending = c.pending.mid(left);
                break;
            }
            left -= c.pending.length();
            c.pending.clear();
            if (c.output.empty()) break;
            c.pending = c.output.front();
            c.output.pop_front();
        }
        return true;
    }
    int e = errno;
    // A full socket buffer loses nothing: the queue is untouched, and the caller tries again when
    // the socket is writable.
    if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) return true;
    log_message(log_category::general, 5, "Could not send %d bytes to %s, error code %d",
                format_arg_int(c.pending.length()), format_arg_str(peer_text(c.peer)), format_arg_int(e));
    c.output_bytes -= c.pending.length();
    c.pending.clear();
    // A shortage of kernel memory (ENOBUFS, ENOMEM) leaves the descriptor open; an error such as
    // EPIPE or ECONNRESET closes it.
    if (!is_momentary(e)) fail();
    return false;
}

ip_adr tcp_socket::local_address() {
    if (!conn_) return empty_ip_adr;
    tcp_connection& c = *conn_;
    // Port 0 means not yet known. Once found, the address is kept and the kernel is not asked
    // again.
    if (c.local.port == 0 && c.descriptor >= 0) {
        sockaddr_storage sa;
        socklen_t len = sizeof sa;
        ip_adr own;
        if (getsockname(c.descriptor, reinterpret_cast<sockaddr*>(&sa), &len) == 0 &&
            ip_adr::from_sockaddr(sa, len, own)) {
            // The wildcard names no interface, so `get_ip_adr` supplies an address for this peer
            // instead.
            if (own.address == ipv4_any_bytes && c.peer.address != ipv4_any_bytes)
                own.address = get_ip_adr(c.peer.address);
            c.local = own;
        }
    }
    return c.local;
}

// With idle 60, interval 10 and count 5, a silent dead peer is noticed after about 60 + 5 * 10 =
// 110 seconds.
void tcp_socket::set_keepalive(int count, int idle, int interval) {
    int fd = this->fd();
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
}

void tcp_socket::set_no_delay() {
    int one = 1;
    // Small writes then leave at once instead of waiting for the acknowledgement of earlier data.
    setsockopt(fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The id must not be 0, which stands for no tunnel; any other value makes `send` use the installed
// sender instead of a descriptor. `local` is passed in because there is no socket to ask.
void tcp_socket::attach_tunnel(int32_t connection_id, const ip_adr& peer, const ip_adr& local) {
    if (!conn_) {
        conn_ = new tcp_connection;
        conn_->references = 1;
    }
    conn_->tunnel_id = connection_id;
    conn_->peer = peer;
    conn_->local = local;
}

void tcp_socket::attach_tunnel_client(const str& key, const ip_adr& peer, const ip_adr& local) {
    if (!conn_) {
        conn_ = new tcp_connection;
        conn_->references = 1;
    }
    // A non-empty key selects the tunnel client's sender in `send`, but a non-zero `tunnel_id` on
    // the same record takes precedence there.
    conn_->tunnel_key = key;
    conn_->peer = peer;
    conn_->local = local;
}
