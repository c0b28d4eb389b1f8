// Waiting for a peer program that a network test started: its port file,
// or its listening TCP port.  Bounded (15 s), and given up as soon as the
// peer has ended.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/file.h"
#include "tests/net/dns_test_util.h"

// The file's text once it exists and is not empty; empty after the wait.
inline std::string wait_for_file(const std::string& name, peer_process& peer) {
    for (int i = 0; i < 750; ++i) {
        str text = read_file(str(name.c_str()), true);
        if (!text.empty()) return std::string(text.view());
        if (!peer.running()) return std::string();
        poll(nullptr, 0, 20);
    }
    return std::string();
}

// True once a socket listens on the port (read from /proc/net/tcp and tcp6,
// without connecting: a peer that serves one connection keeps it).
inline bool wait_for_listening(int port, peer_process& peer) {
    for (int i = 0; i < 750; ++i) {
        if (!peer.running()) return false;
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            FILE* f = fopen(table, "r");
            if (!f) continue;
            char line[512];
            bool found = false;
            while (!found && fgets(line, sizeof line, f)) {
                unsigned local_port = 0, state = 0;
                // "sl: local_address:port remote_address:port st ..."
                if (sscanf(line, " %*d: %*[0-9A-Fa-f]:%x %*[0-9A-Fa-f]:%*x %x", &local_port, &state) == 2)
                    found = static_cast<int>(local_port) == port && state == 0x0A;
            }
            fclose(f);
            if (found) return true;
        }
        poll(nullptr, 0, 20);
    }
    return false;
}

// True once something accepts on the port of 127.0.0.1.
inline bool wait_for_tcp(int port, peer_process& peer) {
    for (int i = 0; i < 750; ++i) {
        if (!peer.running()) return false;
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (up) return true;
        poll(nullptr, 0, 20);
    }
    return false;
}
