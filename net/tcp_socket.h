// TCP listeners and connections.
//
// `tcp_listener` and `tcp_socket` are handles to shared, reference-counted
// records: copies of a handle share one listening socket or one connection,
// which closes when the last holder lets go.  An accepted connection holds a
// reference on the record of its listener.  Every descriptor is
// non-blocking.
//
// A connection carries plain bytes; TLS runs in its owner (the web server's
// connection, the outbound SIP connection, the HTTP client), which encrypts
// before `queue` or `send` and decrypts what `receive` returns.  Its bytes go
// over its own descriptor or, for a connection relayed through a tunnel, to
// the tunnel's sender (see set_through_tunnel_sender).
//
// Writing never waits: `send` writes what the system takes now (one
// gathered send() of at most `tcp_write_limit`) and keeps the rest; a large
// answer leaves in one system call rather than in a loop pass per 64 KiB
// (each pass a poll of every descriptor); the event loop asks for write
// readiness while `has_output` is true and calls `send` with no data to go
// on.  The queued output is bounded by `tcp_output_limit`: a peer that stops
// reading while more is queued fails the connection ("failed") instead of
// growing our memory; owners that send much wait for the queue to drain.
//
// A connection fails for good (descriptor closed, output dropped, `failed`
// true) when its non-blocking connect fails (SO_ERROR), when a send or a
// receive meets an error other than a momentary one, or when its output
// overflows; it then leaves the poll set by itself (descriptor -1), and its
// owner releases it.  The end of the peer's stream (an empty receive) marks
// it failed but leaves the descriptor to the owner.
//
// No lock inside: listeners and connections belong to the control half and
// are used under ctrl_run_mutex; the reference counts are plain integers.
#pragma once

#include <cstdint>
#include <deque>

#include "core/str.h"
#include "net/ip_adr.h"

// What a tunnel frame carries at most (and the write size LDAP gathers to).
constexpr int32_t tcp_send_chunk = 65536;
// What one write to a connection's own descriptor hands the system at most.
constexpr int32_t tcp_write_limit = int32_t{1} << 20;
// At most this many queued pieces leave in one gathered write.
constexpr int tcp_send_pieces = 16;
constexpr int32_t tcp_receive_chunk = 32768;
constexpr int64_t tcp_output_limit = int64_t{4} << 20;

// The most connections a listening socket may hold waiting for accept(),
// as the kernel allows it (/proc/sys/net/core/somaxconn, read once; 4096,
// the kernel's default, when it cannot be read): a larger backlog is cut
// to it by the kernel anyway.
int32_t kernel_listen_backlog();

// The shared record of a listening socket.
struct tcp_listening_record {
    int32_t descriptor = -1;
    int32_t references = 0;  // handles and accepted connections
    int32_t backlog = 0;     // the last backlog given to listen()
    int32_t port = 0;
    str address;       // the local address bytes passed to listen
    bool tls = false;  // given at listen, copied into accepted connections
};

// The shared record of one connection.
struct tcp_connection {
    int32_t descriptor = -1;  // -1 when closed and for tunnelled connections
    int32_t tunnel_id = 0;    // carried inside that accepted tunnel connection
    str tunnel_key;           // carried by the tunnel client with this key
    int32_t references = 0;
    std::deque<str> output;                    // queued behind pending, oldest first
    str pending;                               // taken off the output, not yet written
    tcp_listening_record* listener = nullptr;  // accepted on it (one reference)
    ip_adr peer;
    ip_adr local;  // port 0 while not known
    bool tls = false;
    bool connecting = false;   // connect() under way, completion not yet seen
    bool failed = false;       // closed by the peer or by an error
    int64_t output_bytes = 0;  // bytes of output and pending together

    tcp_connection() = default;
    // Takes one more reference of the listener's record and its flag.
    explicit tcp_connection(tcp_listening_record* from);
};

class tcp_listener {
public:
    tcp_listener() = default;
    tcp_listener(const tcp_listener& other);
    tcp_listener& operator=(const tcp_listener& other);
    ~tcp_listener() { release(); }

    // A new, closed listening record for this handle (releasing any other).
    void create();
    // Lets go of the record; the last reference closes and frees it.
    void release();
    // Closes the listening descriptor now (connections accepted on it stay).
    void close();
    // Creates, binds and listens (backlog 10) on the address bytes (16:
    // IPv6, else IPv4; empty for any) and the port (0: chosen by the system
    // and read back).  SO_REUSEADDR; the IPv6 any address serves IPv6 only.
    // False when the socket cannot be created or bound (logged); true once
    // bound, even when listen() failed (the descriptor is then -1).  The
    // line "TCP(IPv4): Opening socket on ADDRESS:PORT" is logged once it
    // listens, so that a connection may follow it at once.
    bool listen(int32_t port, const str& address, bool tls = false);
    // Clamped to 0 and the kernel's limit (`kernel_listen_backlog`);
    // listen() again only when it changed.
    void set_backlog(int32_t backlog);

    int32_t port() const { return record_ ? record_->port : 0; }
    str address() const { return record_ ? record_->address : str(); }
    int fd() const { return record_ ? record_->descriptor : -1; }
    bool tls() const { return record_ && record_->tls; }
    tcp_listening_record* record() const { return record_; }

private:
    tcp_listening_record* record_ = nullptr;
};

class tcp_socket {
public:
    tcp_socket() = default;
    tcp_socket(const tcp_socket& other);
    tcp_socket& operator=(const tcp_socket& other);
    ~tcp_socket() { release(); }

    // Lets go of the connection; the last reference closes the descriptor,
    // tells a tunnel that the relayed connection ended, drops the listener
    // reference and frees the record.
    void release();

    // A new non-blocking connection towards the destination.  is_open()
    // tells afterwards whether it started; completion shows at the first
    // write readiness (finish_connect) or as a failure of send or receive.
    void connect(const ip_adr& destination, bool non_blocking);
    // After write readiness of a connecting socket: true once connected;
    // false while still connecting or when the connect failed (then failed()
    // is true, the failure logged and the descriptor closed).
    bool finish_connect();
    bool is_connecting() const { return conn_ && conn_->connecting; }

    // Accepts one waiting connection of the listener into a new record;
    // fd() is 0 or more on success.  0, or the error number of the failed
    // accept (EMFILE and ENFILE leave the connection waiting).
    int accept(const tcp_listener& listener);

    // One recv() of up to 32 KiB: the bytes, or empty at the end of the
    // stream, on an error (both mark the connection failed) or when nothing
    // was waiting.
    str receive();

    // Appends to the output without writing; false without a connection,
    // for empty data, or when the output would overflow (the connection
    // then fails).
    bool queue(const str& data);
    // Appends data (when not empty) and writes what the carrier takes now;
    // true unless there is no connection or something failed.
    bool send(const str& data);
    void clear_output();
    // Ends our direction of the stream (the peer reads the end after what
    // was written); reading goes on.  Nothing for a relayed connection.
    void shutdown_output();
    bool has_output() const { return conn_ && (!conn_->output.empty() || !conn_->pending.empty()); }
    int64_t output_size() const { return conn_ ? conn_->output_bytes : 0; }

    bool is_open() const { return conn_ && conn_->descriptor >= 0; }
    int fd() const { return conn_ ? conn_->descriptor : -1; }
    bool failed() const { return conn_ && conn_->failed; }
    bool is_tunnelled() const { return conn_ && (conn_->tunnel_id != 0 || !conn_->tunnel_key.empty()); }
    // The TLS flag of the listener that accepted the connection.
    bool accepted_tls() const { return conn_ && conn_->tls; }

    const ip_adr& peer_address() const { return conn_ ? conn_->peer : empty_ip_adr; }
    // The local address, asked of the system once; for a socket bound to
    // the IPv4 any address the host's source address towards the peer.
    ip_adr local_address();

    // TCP keep-alive probes: count, idle seconds, interval seconds.
    void set_keepalive(int count, int idle, int interval);

    // Each write leaves at once (TCP_NODELAY): for a protocol that sends a
    // reply and waits for the next request, where a reply's last small
    // segment would otherwise wait for the peer's delayed acknowledgement.
    void set_no_delay();

    // A connection relayed inside an accepted tunnel connection, or by the
    // tunnel client under a key.
    void attach_tunnel(int32_t connection_id, const ip_adr& peer, const ip_adr& local);
    void attach_tunnel_client(const str& key, const ip_adr& peer, const ip_adr& local);

    tcp_connection* record() const { return conn_; }

private:
    void fail();
    bool take_output(const str& data);

    tcp_connection* conn_ = nullptr;
};

// The senders of the two tunnel carriers, installed by their owners (the web
// server for accepted tunnel connections, the tunnel client).  Empty data
// tells the far end that the relayed connection ended.  Until installed,
// bytes of tunnelled connections are dropped; null uninstalls.
void set_through_tunnel_sender(void (*through_tunnel)(int32_t connection_id, const ip_adr& peer, const str& data));
void set_tunnel_client_sender(void (*tunnel_client)(const str& key, const ip_adr& peer, const str& data));
bool through_tunnel_sender_installed();
bool tunnel_client_sender_installed();
