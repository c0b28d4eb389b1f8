// The test's end of a baresip console (its "cons.so" module listening on a
// UDP port of loopback), shared by the test folders, so everything is
// inline: commands sent as the keyboard would type them ("/accept\n"), and
// what the console prints to the last peer that spoke to it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

// The two lines that give a phone its console on 127.0.0.1:`port`, to add
// to its config.
inline std::string baresip_console_config(int port) {
    return "module cons.so\ncons_listen 127.0.0.1:" + std::to_string(port) + "\n";
}

// A UDP socket that speaks to the console first (the console answers with
// its help) and then collects what it prints.
struct phone_console {
    explicit phone_console(int port) : port(port) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        send("\n");
    }
    phone_console(const phone_console&) = delete;
    phone_console& operator=(const phone_console&) = delete;
    ~phone_console() { close(fd); }
    void send(const std::string& text) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    const std::string& printed() {
        char buf[8192];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) text.append(buf, static_cast<size_t>(n));
        return text;
    }
    bool shows(const std::string& needle) { return printed().find(needle) != std::string::npos; }
    int port;
    int fd = -1;
    std::string text;
};
