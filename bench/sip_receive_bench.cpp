// SIP reception on the control half against its bare peers:
//  - datagrams through reception: a sender on loopback puts a batch of 16
//    REGISTER datagrams into the receive queue of a SIP UDP socket (not
//    timed); ours reads them with `udp_socket::receive` and hands each to
//    `receive_sip_udp` (the IP access filter with 100 000 automatic entries
//    and every manual prefix map filled, the framing by `message_complete`,
//    the hand-over to the server half) and then drains the control-to-server
//    queue; the peer reads the same batch from a second socket with a bare
//    recvfrom() loop into a std::vector buffer (glibc).  The sender is a
//    registered phone: its address and port are whitelisted, so nothing is
//    counted for the automatic blacklisting;
//  - the filter check alone, with the same lists, against one lookup in a
//    std::set of the keys (glibc).
// Both run with the locks on (lock 1, threads running) and off (lock 0).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "channel/queues.h"
#include "net/listening_ports.h"
#include "sip/sip_receive.h"
#include "system/ipfilter.h"

namespace {

constexpr int datagrams_per_batch = 16;
constexpr int automatic_entries = 100000;

const char* const register_text =
    "REGISTER sip:example.com SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK-524287-1---0f0b2cd1b9a8d3c2;rport\r\n"
    "Max-Forwards: 70\r\n"
    "Contact: <sip:alice@127.0.0.1:5062;rinstance=4f0d1c4b7b2e3a11>\r\n"
    "To: <sip:alice@example.com>\r\n"
    "From: <sip:alice@example.com>;tag=6c1a9c2e\r\n"
    "Call-ID: 8ZjM2NmE4OWY1YzFmZTc4MDQ5Y2Q0ZGIwMDg2MzE.\r\n"
    "CSeq: 2 REGISTER\r\n"
    "Expires: 3600\r\n"
    "User-Agent: bench\r\n"
    "Content-Length: 0\r\n\r\n";

// The filter's lists: 100 000 automatic entries on SIP/UDP (whole
// addresses in 10.0.0.0/8) and 50 entries in every manual map but those of
// length 0 (whose one key would cover the sender and end every check
// before the automatic list), none of them covering the sender.
void fill_filter() {
    static bool filled = false;
    if (filled) return;
    filled = true;
    for (int i = 0; i < automatic_entries; ++i) {
        char b[4] = {10, static_cast<char>(i >> 16), static_cast<char>(i >> 8), static_cast<char>(i)};
        ipfilter_add_address(ip_adr::from_bytes(str(b, 4), 0), 32, false, ipfilter_transport::sip_udp, 0, str());
    }
    const int v4[] = {32, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 16, 8};
    const int v6[] = {128, 96, 64};
    for (int length : v4)
        for (int i = 0; i < 50; ++i) {
            char b[4] = {static_cast<char>(172), static_cast<char>(16 + i), static_cast<char>(length), 0};
            ipfilter_add_manual(ip_adr::from_bytes(str(b, 4), 0), length, false, i + 1);
        }
    for (int length : v6)
        for (int i = 0; i < 50; ++i) {
            char b[16] = {0x20, 0x01, 0x0d, static_cast<char>(0xb8), static_cast<char>(i)};
            ipfilter_add_manual(ip_adr::from_bytes(str(b, 16), 0), length, false, i + 1);
        }
}

int open_bare_socket(int& port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
        return -1;
    port = ntohs(a.sin_port);
    return fd;
}

struct reception_fixture {
    reception_fixture() {
        fill_filter();
        udp_socket& s = sip_udp_sockets()[0];
        if (!s.open(0, parse_ip_address(str("127.0.0.1")))) return;
        bare_fd = open_bare_socket(bare_port);
        sender = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (sender < 0 || bind(sender, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(sender, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return;
        ip_adr phone = ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), ntohs(a.sin_port));
        ipfilter_add_address(phone, 48, true, ipfilter_transport::sip_udp, 0, str());
        ours_to = destination(s.local_port());
        bare_to = destination(bare_port);
        ready = bare_fd >= 0;
    }
    static sockaddr_in destination(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    void send_batch(const sockaddr_in& to) const {
        for (int i = 0; i < datagrams_per_batch; ++i)
            sendto(sender, register_text, std::char_traits<char>::length(register_text), 0,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    int bare_fd = -1;
    int bare_port = 0;
    int sender = -1;
    sockaddr_in ours_to{}, bare_to{};
    bool ready = false;
};

void bm_datagram_reception(benchmark::State& state) {
    static reception_fixture f;
    if (!f.ready) {
        state.SkipWithError("no loopback sockets");
        return;
    }
    udp_socket& s = sip_udp_sockets()[0];
    std::vector<char> buffer(65536);
    uint64_t ours_ns = 0, bare_ns = 0;
    int64_t ours_count = 0, bare_count = 0;
    for (auto _ : state) {
        f.send_batch(f.ours_to);
        uint64_t t0 = bench::now_ns();
        str packet;
        ip_adr from;
        while (s.receive(packet, from)) {
            ip_adr local = s.local_address_towards(from.address);
            receive_sip_udp(0, packet, from, local);
            ++ours_count;
        }
        pbxsrv_soap();
        uint64_t t1 = bench::now_ns();
        f.send_batch(f.bare_to);
        uint64_t t2 = bench::now_ns();
        for (;;) {
            sockaddr_storage source;
            socklen_t n = sizeof source;
            ssize_t got = recvfrom(f.bare_fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&source), &n);
            if (got < 0) break;
            benchmark::DoNotOptimize(got);
            ++bare_count;
        }
        uint64_t t3 = bench::now_ns();
        ours_ns += t1 - t0;
        bare_ns += t3 - t2;
    }
    double o = static_cast<double>(ours_ns) / static_cast<double>(ours_count ? ours_count : 1);
    double b = static_cast<double>(bare_ns) / static_cast<double>(bare_count ? bare_count : 1);
    state.counters["ours_ns"] = o;
    state.counters["recvfrom_ns"] = b;
    state.counters["ratio"] = b > 0 ? o / b : 0;
    state.counters["ours_per_s"] = o > 0 ? 1e9 / o : 0;
    state.counters["recvfrom_per_s"] = b > 0 ? 1e9 / b : 0;
    if (ours_count != bare_count) state.SkipWithError("lost datagrams");
    bench::record(bench::label_of(state, "SIP/UDP datagram reception"), state.iterations(), o, "recvfrom", b, nullptr,
                  0);
}

void bm_filter_check(benchmark::State& state) {
    fill_filter();
    static std::set<std::array<uint8_t, 20>> keys = [] {
        std::set<std::array<uint8_t, 20>> k;
        for (int i = 0; i < automatic_entries; ++i) {
            std::array<uint8_t, 20> a{};
            a[0] = 10;
            a[1] = static_cast<uint8_t>(i >> 16);
            a[2] = static_cast<uint8_t>(i >> 8);
            a[3] = static_cast<uint8_t>(i);
            k.insert(a);
        }
        return k;
    }();
    // A source that walks every manual map and both automatic lookups.
    ip_adr source = ip_adr::from_bytes(parse_ip_address(str("192.0.2.77")), 5060);
    std::array<uint8_t, 20> probe{192, 0, 2, 77};
    bench::compare(
        state, "IP access filter check",
        [&] { benchmark::DoNotOptimize(ipfilter_check(source, ipfilter_transport::sip_udp)); }, "std::set find",
        [&] { benchmark::DoNotOptimize(keys.find(probe)); });
}


}  // namespace

BENCHMARK(bm_datagram_reception)->Apply(bench::lock_modes)->MinTime(0.5);
BENCHMARK(bm_filter_check)->Apply(bench::lock_modes);
