// Helpers of the network tests: settings the code under test reads, free
// loopback ports (claimed), and what `ss` reports as listening.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "core/str.h"
#include "net/host_address.h"
#include "net/net_settings.h"
#include "tests/core/str_test_util.h"
#include "tests/loopback_ports.h"
#include "tests/run_command.h"

// The settings of one test; installed as the network layer's reader.
inline std::map<int, std::string>& test_settings() {
    static std::map<int, std::string> values;
    return values;
}
inline void read_test_setting(int index, str& out) {
    auto it = test_settings().find(index);
    out = it == test_settings().end() ? str() : str(it->second.data(), static_cast<int>(it->second.size()));
}
// Also forgets what earlier tests of the process told the host addresses.
inline void use_test_settings() {
    test_settings().clear();
    set_net_setting_reader(read_test_setting);
    reset_host_addresses_for_test();
}
inline void set_test_setting(int index, const std::string& value) { test_settings()[index] = value; }

// A loopback port of the family and type, free and claimed for the case
// (tests/loopback_ports.h), for the code under test to bind or to find
// nobody on: a port the system gives out and the test closes again can be
// taken by another process before the code binds it.  0 when none is.
inline int free_port(bool v6, int type) {
    for (int tries = 0; tries < 40; ++tries) {
        const int port = free_port_block(phone_ports_start(), 1, 1);
        if (port == 0 || !v6) return port;
        int fd = socket(AF_INET6, type, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        const bool bindable = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (bindable) return port;
    }
    return 0;
}

inline void write_file_bytes(const std::string& name, const str& bytes) {
    FILE* f = fopen(name.c_str(), "wb");
    if (!f) return;
    fwrite(bytes.view().data(), 1, static_cast<size_t>(bytes.length()), f);
    fclose(f);
}

// The local "address:port" texts of the listening TCP (or bound UDP)
// sockets that `ss` lists on one of the ports.
inline std::set<std::string> ss_listening(bool tcp, const std::set<int>& ports) {
    std::string out = run_command(tcp ? "ss -Hltn" : "ss -Hlun");
    std::set<std::string> found;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        at = end + 1;
        // State Recv-Q Send-Q Local:Port Peer:Port
        char local[256];
        if (sscanf(line.c_str(), "%*s %*s %*s %255s", local) != 1) continue;
        std::string l = local;
        size_t colon = l.rfind(':');
        if (colon == std::string::npos) continue;
        int port = atoi(l.c_str() + colon + 1);
        if (ports.count(port)) found.insert(l);
    }
    return found;
}
