// A sipp caller that hangs up when the case tells it to, rather than
// after a fixed time: once what the case waits for is there (a stored row,
// a log line, the far end's answer), the case sends an OPTIONS into the
// caller's dialog, which the caller answers before its BYE.  The caller
// still hangs up on its own at the latest time it would have held.
// Shared by the call tests of this folder, so everything is inline.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "../web/sipp_messages.h"

// The caller's elements from its wait on: the wait for the OPTIONS,
// `hold_ms` at most, then `bye`, whose "[last_To:]" becomes the dialog's
// To noted before the wait.  The caller creates the file `waiting` (in
// its working directory) when it waits, so that the OPTIONS never comes
// before a request of its own is answered, and removes it when the wait
// is over, so that a caller whose own time ran out (on a busy machine)
// is not told once it has sent its BYE.
inline std::string told_hang_up(int hold_ms, std::string bye, const std::string& waiting) {
    bye.replace(bye.find("[last_To:]"), 10, "[$dialog_to]");
    return "  <nop><action><assignstr assign_to=\"dialog_to\" value=\"[last_To:]\"/><exec command=\"touch " + waiting +
           "\"/></action></nop>\n  <recv request=\"OPTIONS\" timeout=\"" + std::to_string(hold_ms) +
           "\" ontimeout=\"told\"/>\n" + sipp_ok() + "  <label id=\"told\"/>\n  <nop><action><exec command=\"rm -f " +
           waiting + "\"/></action></nop>\n" + bye;
}

// Tells the caller on `port` to hang up: an OPTIONS in its call `call_id`.
inline void tell_to_hang_up(int port, const std::string& call_id) {
    const std::string options = "OPTIONS sip:caller@127.0.0.1:" + std::to_string(port) +
                                " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:9;branch=z9hG4bK-hang-up\r\n"
                                "From: <sip:case@127.0.0.1>;tag=case\r\nTo: <sip:caller@127.0.0.1>\r\nCall-ID: " +
                                call_id + "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, options.data(), options.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
}

// Waits until the caller waits (its file `waiting` is there) and `done`
// holds, and then tells it to hang up; gives up when the caller has ended
// (`caller`, its popen stream, has output) or at `latest`.
inline void hang_up_when(const std::function<bool()>& done, const std::string& waiting, FILE* caller, int port,
                         const std::string& call_id, std::chrono::steady_clock::time_point latest) {
    auto ended = [&] {
        pollfd out{fileno(caller), POLLIN, 0};
        return poll(&out, 1, 0) > 0;
    };
    auto ready = [&] { return access(waiting.c_str(), F_OK) == 0 && done(); };
    while (!ready() && !ended() && std::chrono::steady_clock::now() < latest)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (ready()) tell_to_hang_up(port, call_id);
}
