// The far end of a call that the server switches to T.38: the sipp piece
// that takes the server's T.38 re-INVITE (checking its offer) and answers it
// with an image section at the test's own UDPTL port, and that port, a
// loopback UDP socket that runs spandsp's T.38 terminal.  The terminal
// starts with the first datagram of the other end and sends to wherever
// that came from, as a gateway behind an address translator would.
// Everything is inline.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/media/spandsp_fax_machine.h"
#include "tests/web/sipp_messages.h"

// The re-INVITE with a T.38 offer (image/udptl, version 0, transferred TCF,
// redundancy), its 200 with our image section at `udptl_port` (Contact of
// `contact_user`), and its ACK.  The offer's From is noted as "reinvite_from"
// for the requests that follow.
inline std::string sipp_t38_reinvite_answer(int udptl_port, const std::string& contact_user) {
    return R"(  <recv request="INVITE"><action>
    <ereg regexp="m=image [1-9][0-9]* udptl t38" search_in="body" check_it="true" assign_to="image"/>
    <ereg regexp="a=T38FaxVersion:0" search_in="body" check_it="true" assign_to="version"/>
    <ereg regexp="a=T38FaxRateManagement:transferredTCF" search_in="body" check_it="true" assign_to="tcf"/>
    <ereg regexp="a=T38FaxUdpEC:t38UDPRedundancy" search_in="body" check_it="true" assign_to="redundancy"/>
    <ereg regexp=".*" search_in="hdr" header="From:" assign_to="reinvite_from"/>
  </action></recv>
  <Reference variables="image,version,tcf,redundancy,reinvite_from"/>
)" + send_response({.status = "200 OK",
                    .headers = sipp_contact(contact_user),
                    .sdp = sipp_sdp("- 2 3", "m=image " + std::to_string(udptl_port) +
                                                 " udptl t38\na=T38FaxVersion:0\na=T38MaxBitRate:14400\n"
                                                 "a=T38FaxRateManagement:transferredTCF\na=T38FaxUdpEC:t38UDPRedundancy\n")}) +
           "  <recv request=\"ACK\"/>\n";
}

// spandsp's T.38 terminal on a UDP port of 127.0.0.1.
class udptl_far_end {
public:
    udptl_far_end(int port, const std::string& tiff, spandsp_t38_machine::role r) : machine_(tiff, r) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~udptl_far_end() {
        if (fd_ >= 0) close(fd_);
    }
    udptl_far_end(const udptl_far_end&) = delete;
    udptl_far_end& operator=(const udptl_far_end&) = delete;

    bool is_open() const { return fd_ >= 0; }
    // One 20 ms step: the datagrams that arrived go to the terminal; once
    // the other end has been heard, the terminal's timers run and what it
    // sends goes back to the other end's address.
    void step() {
        for (;;) {
            char buf[2048];
            sockaddr_in from{};
            socklen_t n = sizeof from;
            ssize_t got = recvfrom(fd_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &n);
            if (got <= 0) break;
            if (received_++ == 0) peer_ = from;
            machine_.receive(str(buf, static_cast<int>(got)));
        }
        if (received_ == 0) return;
        for (const str& d : machine_.tick())
            sendto(fd_, d.c_str(), static_cast<size_t>(d.length()), 0, reinterpret_cast<const sockaddr*>(&peer_),
                   sizeof peer_);
    }
    // Datagrams received so far, and the port the first came from.
    int received() const { return received_; }
    int peer_port() const { return ntohs(peer_.sin_port); }
    // The terminal's result once its call is over (0: every page went
    // through), -1 until then.
    int completion() const { return machine_.completion(); }
    std::string completion_text() const { return machine_.completion_text(); }

private:
    spandsp_t38_machine machine_;
    int fd_ = -1;
    int received_ = 0;
    sockaddr_in peer_{};
};
