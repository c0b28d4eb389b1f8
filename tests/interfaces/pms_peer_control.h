// The python3 PMS of the tests (pms_peer.py) as a test drives it: started
// on two claimed loopback ports (the PMS link's and the control port just
// above it) and asked over the control connection, one command and one
// answer line at a time; its output goes to "pms_peer_<port>.log".  While
// it waits for an answer the caller's `serve` runs (the main loop of an
// in-process PBX), or the thread sleeps briefly.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "../hand_clock.h"
#include "../loopback_ports.h"
#include "../peer_process.h"
#include "../test_sources.h"

class pms_peer_control {
public:
    pms_peer_control() = default;
    pms_peer_control(const pms_peer_control&) = delete;
    pms_peer_control& operator=(const pms_peer_control&) = delete;
    ~pms_peer_control() { stop(); }

    // Starts the peer in the variant ("uhll" or "gcpabx") and connects to
    // its control port; false when either fails.
    bool start(const char* variant) {
        port = claimed_loopback_port();
        if (port == 0) return false;
        if (!process_.start({"timeout", "300", "python3", test_source_file("interfaces/pms_peer.py"),
                             std::to_string(port), std::to_string(port + 1), variant},
                            "pms_peer_" + std::to_string(port) + ".log"))
            return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port + 1));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int attempt = 0; attempt < 200; ++attempt) {
            control_ = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(control_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
            close(control_);
            control_ = -1;
            usleep(25000);
        }
        return false;
    }
    void stop() {
        if (control_ >= 0) {
            (void)!write(control_, "quit\n", 5);
            close(control_);
            control_ = -1;
        }
        process_.stop();
    }
    // The answer to one command (at most 20 s).
    std::string ask(const std::string& command, const std::function<void()>& serve = nullptr) {
        std::string line = command + "\n";
        if (write(control_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "write failed";
        std::string answer;
        for (uint64_t end = real_ms() + 20000; real_ms() < end;) {
            if (serve)
                serve();
            else
                usleep(2000);
            char buffer[65536];
            ssize_t n = recv(control_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) answer.append(buffer, static_cast<size_t>(n));
            if (!answer.empty() && answer.back() == '\n') {
                answer.pop_back();
                return answer;
            }
            if (n == 0) break;
        }
        return "no answer: " + answer;
    }

    int port = 0;  // the PMS link's; the control port is the next

private:
    peer_process process_;
    int control_ = -1;
};
