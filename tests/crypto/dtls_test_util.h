// Helpers of the DTLS tests: the flight packed into datagrams as the owner of
// a browser call packs it, a UDP socket on loopback, and an owner that drives
// one of our DTLS sessions over it with the retransmission schedule (real
// time, bounded by a deadline; the schedule itself is tested on the hand
// clock).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "core/clock.h"
#include "crypto/tls.h"

// Consecutive records share a datagram while it stays within 1400 bytes;
// a longer record travels alone.
inline std::vector<str> pack_flight(const std::map<int, str>& records) {
    std::vector<str> out;
    str current;
    for (const auto& [position, record] : records) {
        if (!current.empty() && current.length() + record.length() > 1400) {
            out.push_back(current);
            current.clear();
        }
        current += record;
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

// The retransmission interval after a resend: doubled while it stays below
// 60 seconds (1, 2, 4, 8, 16, 32).
inline uint32_t next_interval(uint32_t interval) { return interval * 2 < 60 ? interval * 2 : interval; }

class udp_endpoint {
public:
    udp_endpoint() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~udp_endpoint() { close(fd_); }
    udp_endpoint(const udp_endpoint&) = delete;
    udp_endpoint& operator=(const udp_endpoint&) = delete;

    int port() const { return port_; }
    int fd() const { return fd_; }
    void set_peer_port(int port) {
        peer_ = sockaddr_in{};
        peer_.sin_family = AF_INET;
        peer_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        peer_.sin_port = htons(static_cast<uint16_t>(port));
        has_peer_ = true;
    }
    void send(const str& datagram) {
        if (has_peer_)
            sendto(fd_, datagram.c_str(), static_cast<size_t>(datagram.length()), 0,
                   reinterpret_cast<sockaddr*>(&peer_), sizeof peer_);
    }
    // One datagram within the time; the sender becomes the peer.
    bool receive(str& datagram, int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        char buffer[65536];
        socklen_t len = sizeof peer_;
        ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer_), &len);
        if (n < 0) return false;
        has_peer_ = true;
        datagram = str(buffer, static_cast<int>(n));
        return true;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    sockaddr_in peer_{};
    bool has_peer_ = false;
};

// Drives a DTLS session on the socket: sends each new flight, sends the
// current one again when nothing came for the retransmission interval, until
// the keys are ready and nothing more comes for `linger_ms`, or the deadline.
inline void drive_dtls(udp_endpoint& socket, tls& session, int deadline_ms = 20000, int linger_ms = 300) {
    uint64_t end = now_ms() + static_cast<uint64_t>(deadline_ms);
    uint64_t last_send = now_ms();
    auto send_flight = [&] {
        for (const str& d : pack_flight(session.dtls_flight())) socket.send(d);
        last_send = now_ms();
    };
    while (now_ms() < end && !session.failed) {
        if (session.flight_ready) {
            session.retransmit_interval = 1;
            send_flight();
        }
        uint64_t now = now_ms();
        uint64_t due = session.srtp_ready ? now + static_cast<uint64_t>(linger_ms)
                                          : last_send + 1000ull * session.retransmit_interval;
        int wait = static_cast<int>(std::min(end, due) > now ? std::min(end, due) - now : 0);
        str datagram;
        if (socket.receive(datagram, wait)) {
            session.receive_dtls(datagram);
            continue;
        }
        if (session.srtp_ready) break;
        if (now_ms() >= due) {
            send_flight();
            session.retransmit_interval = next_interval(session.retransmit_interval);
        }
    }
    if (session.flight_ready) send_flight();
}
