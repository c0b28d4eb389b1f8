// A UDP socket with a fixed destination.
//
// Stand-in: open, destination, send and receive only, as the syslog client
// and the server half's DNS client need them.  The network transport's
// socket layer replaces it.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/ip_adr.h"

class udp_socket {
public:
    udp_socket() = default;
    ~udp_socket();
    udp_socket(const udp_socket&) = delete;
    udp_socket& operator=(const udp_socket&) = delete;

    // Creates the socket for the family of the local address (4 or 16
    // bytes) and binds it to the port (0 = any); sends never wait.
    bool open(int32_t port, const str& local_address);
    // The peer of every send; true.
    bool set_destination(const ip_adr& destination);
    // The text as one datagram; false for an empty text or a failure.
    bool send(const str& text);
    // The first n bytes of the text as one datagram; nothing for an empty
    // text.
    bool send_bytes(const str& text, int n);
    // One non-blocking receive of at most 65,536 bytes: the datagram (empty
    // when nothing could be read) and its source.  EAGAIN is silent; other
    // errors are logged (GENERAL level 5, "UDP: recvfrom ...").
    void receive(str& datagram, ip_adr& source);
    void close();
    bool is_open() const { return fd_ >= 0; }
    // The descriptor, -1 when closed.
    int fd() const { return fd_; }
    const ip_adr& local() const { return local_; }

private:
    int fd_ = -1;
    ip_adr destination_;
    ip_adr local_;
};
