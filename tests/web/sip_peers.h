// The peers of the SIP interop tests of the web folder: the network
// namespace each case runs in, sipp and python3 runs served by the main
// loop of this thread, and tshark dissecting the namespace's loopback live.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "channel/queues.h"
#include "core/timer.h"
#include "sip/installs.h"
#include "system/control_loop.h"
#include "tests/loopback_ports.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "web/installs.h"

// The start of every case here: a network namespace of the test's own (only
// our traffic on its loopback), fresh settings and IP filter, and the web
// and SIP folders' services installed.  Skips the case where the host
// allows no namespace: call it with ASSERT_NO_FATAL_FAILURE, then return
// when IsSkipped().
inline void enter_sip_case() {
    if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no network namespace here (unshare: needs root)";
    ASSERT_EQ(system("ip link set lo up"), 0);
    init_settings();
    ipfilter_reset_for_test();
    install_web();
    install_sip();
}

inline void write_text(const char* name, const std::string& content) { std::ofstream(name) << content; }

// What a case serves in each pass besides the main loop (the media of its
// calls, say); nothing by default.
inline void (*serve_also)() = nullptr;

// One pass of the main loop, one drain of the control-to-server queue and
// the control timers that are due, as the control timer thread runs them.
inline void serve_pass() {
    control_loop_pass(10);
    if (serve_also) serve_also();
    pbxsrv_soap();
    uint64_t now = 0;
    int32_t id = 0;
    for (int i = 0; i < 100 && http_thread_queue.delay(now, id) == 0; ++i) http_thread_queue.next();
}

// Serves until a peer started in the background has bound its UDP port, for
// at most 30 s (a loaded machine may take seconds to start it); whether it
// did.
inline bool serve_until_udp_bound(int port) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!udp_port_bound(port)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        serve_pass();
    }
    return true;
}

// Serves until the peer started by popen ends (at most 30 s), then closes
// it; its standard output, and its exit status into `status` when given.
inline std::string serve_until_done(FILE* p, int* status = nullptr) {
    int fd = fileno(p);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string out;
    for (int i = 0; i < 3000; ++i) {
        serve_pass();
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<size_t>(n));
        if (n == 0) break;
    }
    int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// Serves while the command runs (at most 30 s); its standard output and
// exit status.
inline std::string serve_while(const std::string& command, int* status) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return std::string();
    return serve_until_done(p, status);
}

// A sipp command line that prints sipp's exit status (0: every call
// succeeded); a call waits at most `wait_ms` for each message, and the
// messages sipp did not expect go to the `errors` file.  Its media ports
// are claimed for it unless the arguments name them.
inline std::string sipp(const std::string& arguments, int wait_ms = 5000, const char* errors = "sipp_errors.log") {
    const std::string media = arguments.find("-mp ") == std::string::npos ? sipp_media_option() : std::string();
    return "sipp " + arguments + media + " -nostdin -timeout 20s -recv_timeout " + std::to_string(wait_ms) +
           " -trace_err -error_file " + errors + " >/dev/null 2>&1; echo $?";
}

// Serves while the sipp command line runs; sipp's exit status (0: every
// call got what it checks), with the start of its errors file added as a
// failure of the case otherwise.
inline int sipp_run_status(const std::string& command, const char* errors = "sipp_errors.log") {
    int status = -1;
    int code = std::atoi(serve_while(command, &status).c_str());
    if (code != 0) {
        std::ifstream file(errors);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ADD_FAILURE() << "sipp: " << text.substr(0, 3000);
    }
    return code;
}

inline std::string python(const char* name, const std::string& script, int port) {
    write_text(name, script);
    int status = -1;
    return serve_while("python3 " + std::string(name) + " " + std::to_string(port) + " 2>&1", &status);
}

struct sip_capture {
    // tshark dissecting the namespace's loopback live, our two ports
    // decoded as SIP (the UDP port as `udp_protocol`), each packet as PDML
    // on its standard output.
    bool start(int udp_port, int tcp_port, const char* udp_protocol = "sip") {
        std::string command = "sh -c 'echo $$; exec tshark -l -i lo -f \"port " + std::to_string(udp_port) + " or port " +
                              std::to_string(tcp_port) + "\" -d udp.port==" + std::to_string(udp_port) + "," +
                              udp_protocol + " -d tcp.port==" + std::to_string(tcp_port) + ",sip -T pdml 2>capture.err'";
        pipe = popen(command.c_str(), "r");
        if (!pipe) return false;
        char line[64];
        if (!fgets(line, sizeof line, pipe)) return false;
        pid = atoi(line);
        int fd = fileno(pipe);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        // Until a probe datagram to our SIP port shows in the dissection
        // (a keep-alive, which the SIP input drops).
        int probe = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(udp_port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool seen_probe = false;
        for (int i = 0; i < 400 && !seen_probe; ++i) {
            sendto(probe, "\r\n\r\n", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 50);
            drain();
            seen_probe = pdml.find("</packet>") != std::string::npos;
        }
        close(probe);
        serve_pass();
        return seen_probe && pid > 0;
    }
    void drain() {
        char buf[65536];
        ssize_t n;
        while ((n = read(fileno(pipe), buf, sizeof buf)) > 0) pdml.append(buf, static_cast<size_t>(n));
    }
    // Reads until the text occurs `count` times (at most 20 s).
    bool until(const std::string& needle, int count) {
        for (int i = 0; i < 400; ++i) {
            drain();
            int found = 0;
            for (size_t at = pdml.find(needle); at != std::string::npos; at = pdml.find(needle, at + 1)) ++found;
            if (found >= count) return true;
            pollfd p{fileno(pipe), POLLIN, 0};
            poll(&p, 1, 50);
        }
        return false;
    }
    void stop() {
        if (pid > 0) kill(pid, SIGINT);
        int fd = fileno(pipe);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        drain();
        pclose(pipe);
        pipe = nullptr;
    }
    FILE* pipe = nullptr;
    pid_t pid = 0;
    std::string pdml;
};
