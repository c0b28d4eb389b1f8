// The syslog client: copies of the global log entries to a remote syslog
// server, one UDP datagram per entry.
//
// The logging thread hands every queued entry to the process-wide client,
// which sends "<PRI>Mmm dd hh:mm:ss host text attachment", cut to 1024
// bytes, to the destination of the setting `syslog_server_ip`.  The socket
// and the address parsing belong to the network layer, which installs them
// at start-up (`set_syslog_network`); until then a destination can be set
// but nothing is sent.
//
// Concurrency: `set_destination` runs on the control half while the logging
// thread sends; the client swaps its complete destination under its own
// lock, so a send uses either the old or the new socket, never a closed one.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

#include "core/str.h"

// What the syslog client needs of the network layer.
struct syslog_network_ops {
    // "host:port" or "[v6]:port" split into host and port (empty when none).
    str (*split_host)(const str& text);
    str (*split_port)(const str& text);
    // The address bytes of a host written as an address: 4 or 16 bytes.
    str (*parse_ip_address)(const str& text);
    // A UDP socket of the address's family, bound to any local port, sending
    // to the address and port; null when it can't be opened.
    void* (*open)(const str& address, int32_t port);
    // Sends the first n bytes of the text as one datagram without waiting.
    bool (*send)(void* socket, const str& text, int n);
    void (*close)(void* socket);
};
void set_syslog_network(const syslog_network_ops* ops);
bool syslog_network_installed();

class syslog_client {
public:
    syslog_client() = default;
    ~syslog_client();
    syslog_client(const syslog_client&) = delete;
    syslog_client& operator=(const syslog_client&) = delete;

    // "" disables the client; otherwise "address", "address:port" or
    // "[v6 address]:port", port 514 when none is given.  Names are not
    // resolved.
    void set_destination(const str& text);
    // Sends one entry; nothing while disabled.  Send failures are ignored.
    void send(int32_t level, const str& text, const str& attachment, const tm& local);
    bool enabled() const { return enabled_.load(std::memory_order_relaxed); }
    // The name of this host, "unknown-pbx" when it can't be read.
    static str read_host_name();

private:
    std::atomic<bool> enabled_{false};
    void* socket_ = nullptr;  // guarded by the client's lock
    str host_name_;           // guarded by the client's lock
};

// The process-wide client of the logging service.
syslog_client& log_syslog();

constexpr int syslog_max_line = 1024;
// "<%03d>" of facility times 8 plus the severity of the level ("<0>" for 0).
str syslog_priority(int facility, int level);
// "Mmm dd hh:mm:ss" of a broken-down local time.
str syslog_timestamp(const tm& local);
