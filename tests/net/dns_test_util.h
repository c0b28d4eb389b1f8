// Helpers of the DNS tests: DNS messages built byte by byte, a network
// namespace of the test's own (so that its name servers may bind port 53 of
// any loopback address without meeting another test or the host's), peer
// processes (dnsmasq, python3 fake servers) started and stopped by pid, and
// a transport that does for the resolver what the server network thread
// does: it sends queries to port 53 and hands every answer back, in the
// test's thread or on a thread of its own.
#pragma once

#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/named_mutex.h"
#include "core/str.h"
#include "net/dns_resolver.h"
#include "net/host_address.h"
#include "net/hosts_file.h"
#include "net/ip_adr.h"
#include "net/udp_socket.h"
#include "tests/peer_process.h"
#include "tests/test_thread.h"

inline std::string dns_to_std(const str& s) { return std::string(s.view()); }

inline std::string dns_hex(const str& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < s.length(); ++i) {
        out += digits[s.at(i) >> 4];
        out += digits[s.at(i) & 15];
    }
    return out;
}

// DNS messages by hand.
inline str dns_u16(uint32_t v) {
    str s;
    s += static_cast<char>(v >> 8 & 0xff);
    s += static_cast<char>(v & 0xff);
    return s;
}
inline str dns_u32(uint32_t v) { return dns_u16(v >> 16) + dns_u16(v & 0xffff); }
// "www.example.com" as labels and the root byte; "" is the root.
inline str dns_wire_name(const std::string& name) {
    str out;
    size_t at = 0;
    while (at < name.size()) {
        size_t dot = name.find('.', at);
        if (dot == std::string::npos) dot = name.size();
        out += static_cast<char>(dot - at);
        out += str(name.data() + at, static_cast<int>(dot - at));
        at = dot + 1;
    }
    out += '\0';
    return out;
}
inline str dns_header(uint16_t id, uint16_t flags, int qd, int an, int ns, int ar) {
    return dns_u16(id) + dns_u16(flags) + dns_u16(qd) + dns_u16(an) + dns_u16(ns) + dns_u16(ar);
}
inline str dns_question(const str& wire_name, uint16_t type) { return wire_name + dns_u16(type) + dns_u16(1); }
inline str dns_rr(const str& wire_owner, uint16_t type, int32_t ttl, const str& data, uint16_t rclass = 1) {
    return wire_owner + dns_u16(type) + dns_u16(rclass) + dns_u32(static_cast<uint32_t>(ttl)) +
           dns_u16(static_cast<uint32_t>(data.length())) + data;
}
inline str dns_bytes(std::initializer_list<int> bytes) {
    str s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}
inline str dns_text(const std::string& s) { return str(s.data(), static_cast<int>(s.size())); }

// A network namespace of this test process's own with loopback up; false
// with the reason when the host does not allow one.
inline bool enter_test_network(std::string& why) {
    if (unshare(CLONE_NEWNET) != 0) {
        why = "no network namespace here (unshare needs CAP_SYS_ADMIN)";
        return false;
    }
    if (system("ip link set lo up") != 0) {
        why = "cannot bring up loopback in the namespace";
        return false;
    }
    return true;
}

// Waits until the peer answers a query on port 53 of the address (at most
// 15 s, for an interpreter starting on a loaded machine); false when it
// ended or never answered.  Asking, not binding the port to see whether it
// is taken, leaves the port free for the peer.
inline bool wait_for_udp53(peer_process& peer, const char* address) {
    udp_socket probe;
    if (!probe.open(0, str(static_cast<unsigned char>(0), 4))) return false;
    probe.set_destination(ip_adr::from_bytes(parse_ip_address(str(address)), 53));
    str query = dns_build_query(str("ready.test"), dns_record_type::a, 1);
    for (int i = 0; i < 750; ++i) {
        if (!peer.running()) return false;
        probe.send(query);
        pollfd p{probe.fd(), POLLIN, 0};
        if (poll(&p, 1, 20) > 0) return true;
    }
    return false;
}

// dnsmasq as the only name server of one loopback address, with the given
// record options; no upstream, no hosts file.
inline bool start_dnsmasq(peer_process& peer, const char* address, const std::vector<std::string>& records) {
    std::vector<std::string> argv = {"dnsmasq",
                                     "--keep-in-foreground",
                                     "--conf-file=/dev/null",
                                     "--pid-file=",
                                     "--log-facility=-",
                                     "--log-queries",
                                     std::string("--listen-address=") + address,
                                     "--bind-interfaces",
                                     "--no-resolv",
                                     "--no-hosts",
                                     "--port=53",
                                     "--local-ttl=300"};
    argv.insert(argv.end(), records.begin(), records.end());
    if (!peer.start(argv, std::string("dnsmasq-") + address + ".log")) return false;
    return wait_for_udp53(peer, address);
}

// A python3 script written to the test's directory and started with its
// arguments; ready once it holds port 53 of `address`.
inline bool start_python_server(peer_process& peer, const std::string& script, const char* address,
                                const std::vector<std::string>& arguments) {
    std::string file = std::string("server-") + address + ".py";
    FILE* f = fopen(file.c_str(), "w");
    if (!f) return false;
    fputs(script.c_str(), f);
    fclose(f);
    std::vector<std::string> argv = {"python3", file};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (!peer.start(argv, file + ".log")) return false;
    return wait_for_udp53(peer, address);
}

inline void write_text_file(const std::string& name, const std::string& text) {
    FILE* f = fopen(name.c_str(), "w");
    if (!f) return;
    fputs(text.c_str(), f);
    fclose(f);
}

// The resolver's transport in the tests: one IPv4 socket on port 0, as the
// server network thread's; `serve` hands answers to the resolver.
struct dns_test_transport {
    static udp_socket& socket() {
        static udp_socket s;
        return s;
    }
    static void send(const str& server, const str& query) {
        udp_socket& s = socket();
        s.set_destination(ip_adr::from_bytes(server, dns_port));
        s.send(query);
    }
    static bool open() {
        set_dns_query_sender(send);
        return socket().open(0, str(static_cast<unsigned char>(0), 4));
    }
    // Hands answers to the resolver until `done` holds, waiting at most
    // 50 ms per pass and 200 passes in all; the value of `done`.
    static bool serve(const std::function<bool()>& done) {
        for (int pass = 0; pass < 200 && !done(); ++pass) {
            pollfd p{socket().fd(), POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            str datagram;
            ip_adr source;
            while (socket().receive(datagram, source)) server_dns_resolver.on_pdu_available(datagram, source);
        }
        return done();
    }
};

// A fresh resolver that asks only the name server at `address` (an empty
// hosts file, a resolv.conf naming it) through the test transport; false
// when the transport's socket does not open.
inline bool use_only_name_server(const char* address) {
    write_text_file("hosts", "");
    set_hosts_file_path(str("hosts"));
    write_text_file("resolv.conf", std::string("nameserver ") + address + "\n");
    set_resolv_conf_path(str("resolv.conf"));
    server_dns_resolver.reset();
    return dns_test_transport::open();
}

// The server network thread for the threaded tests: until destroyed, hands
// the datagrams that reach the test transport to the resolver under
// srv_run_mutex, as the server does.
class dns_network_thread {
public:
    dns_network_thread() : thread_(test_thread([this] { run(); })) {}
    dns_network_thread(const dns_network_thread&) = delete;
    dns_network_thread& operator=(const dns_network_thread&) = delete;
    ~dns_network_thread() { stop(); }
    void stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        while (!stop_.load()) {
            pollfd p{dns_test_transport::socket().fd(), POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            srv_run_mutex.lock("run_pbxsrv_sip", 1);
            str datagram;
            ip_adr source;
            while (dns_test_transport::socket().receive(datagram, source))
                server_dns_resolver.on_pdu_available(datagram, source);
            srv_run_mutex.unlock("run_pbxsrv_sip", 2);
        }
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
};
