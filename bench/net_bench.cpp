// The network basics against their well-known peers:
//  - one poll pass over 10 000 descriptors (clear, add, wait with time-out
//    0, ask each descriptor) against a bare poll() loop over a pollfd array
//    that is filled and scanned the same way;
//  - parsing and printing IPv4 and IPv6 addresses against the C library's
//    inet_pton and inet_ntop (the peers write into stack buffers; ours
//    return a `str`, so the ratio includes the allocation of the result).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "net/ip_adr.h"
#include "net/poll_set.h"

namespace {

// Times a poll pass, address parsing and address printing, handing bench::compare one lambda for
// our side and one for the C library's. The descriptors and addresses are built once, in function
// statics, and reused whenever Google Benchmark calls a function again. Both sides work on the
// same inputs in the same order, so the difference lies in the calls and not in the data.
constexpr int descriptor_count = 10000;

// 5000 socket pairs; every tenth descriptor has a byte waiting.
struct descriptors {
    descriptors() {
        rlimit r;
        getrlimit(RLIMIT_NOFILE, &r);
        // A process may raise its soft limit up to the hard limit without privilege; the extra 100
        // leaves room for descriptors already open. If the hard limit is below 10100 nothing
        // changes, and socketpair may fail further down.
        if (r.rlim_cur < descriptor_count + 100 && r.rlim_max >= descriptor_count + 100) {
            r.rlim_cur = descriptor_count + 100;
            setrlimit(RLIMIT_NOFILE, &r);
        }
        for (int i = 0; i < descriptor_count / 2; ++i) {
            int pair[2];
            // Stopping early leaves fds short, which bm_poll_pass detects by its size.
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) break;
            fds.push_back(pair[0]);
            fds.push_back(pair[1]);
        }
        // A byte written to one end makes the other end readable: writing to fds[0] readies
        // fds[1], then fds[10] readies fds[11], and so on. With all 10000 open, 1000 are ready.
        // Nothing reads the bytes, so they stay ready for every pass.
        for (size_t i = 1; i < fds.size(); i += 10)
            if (write(fds[i - 1], "x", 1) != 1) break;
    }
    ~descriptors() {
        for (int fd : fds) close(fd);
    }
    std::vector<int> fds;
};

void bm_poll_pass(benchmark::State& state) {
    static descriptors d;
    if (d.fds.size() < descriptor_count) {
        state.SkipWithError("could not open 10 000 descriptors");
        return;
    }
    poll_set set;
    // Kept outside the lambda so that clear() leaves the capacity in place and later passes do not
    // allocate the array again.
    std::vector<pollfd> bare;
    int ready = 0;
    auto ours = [&] {
        set.clear();
        for (int fd : d.fds) set.add(fd, true, false);
        set.wait(0);
        int n = 0;
        for (int fd : d.fds) n += set.readable(fd);
        ready = n;
    };
    auto peer = [&] {
        bare.clear();
        for (int fd : d.fds) bare.push_back(pollfd{fd, POLLIN, 0});
        poll(bare.data(), bare.size(), 0);
        int n = 0;
        for (const pollfd& p : bare) n += (p.revents & POLLIN) != 0;
        benchmark::DoNotOptimize(n);
    };
    bench::compare(state, "poll pass, 10000 descriptors", ours, "poll", peer);
    state.counters["ready"] = ready;
}
BENCHMARK(bm_poll_pass)->ArgName("lock")->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// Address texts: every tenth address IPv4-mapped, the rest with zero runs.
struct address_set {
    // The fixed seed gives the same 256 addresses in every run, which keeps results comparable.
    address_set() {
        std::mt19937 rng(4291);
        for (int i = 0; i < 256; ++i) {
            unsigned char a[16];
            for (int g = 0; g < 8; ++g) {
                // About a third of the 16-bit groups are zero, so many texts contain the "::"
                // short form.
                unsigned v = rng() % 3 == 0 ? 0 : rng() % 0x10000;
                // High byte first, the network order inet_ntop expects: 0x1234 is stored as 0x12,
                // 0x34.
                a[2 * g] = static_cast<unsigned char>(v >> 8);
                a[2 * g + 1] = static_cast<unsigned char>(v);
            }
            v6_bytes.push_back(std::string(reinterpret_cast<char*>(a), 16));
            char text[INET6_ADDRSTRLEN];
            inet_ntop(AF_INET6, a, text, sizeof text);
            v6_text.push_back(text);
            // The IPv4 address is the first two groups of the IPv6 one: 0x0a00 and 0x0001 give
            // 10.0.0.1.
            v4_bytes.push_back(std::string(reinterpret_cast<char*>(a), 4));
            inet_ntop(AF_INET, a, text, sizeof text);
            v4_text.push_back(text);
        }
        // Copies as str are made here, so that no conversion falls inside the timed calls. The
        // byte forms need explicit lengths because an address may contain zero bytes.
        for (const std::string& s : v6_text) v6_str.push_back(str(s.c_str()));
        for (const std::string& s : v4_text) v4_str.push_back(str(s.c_str()));
        for (const std::string& s : v6_bytes) v6_bytes_str.push_back(str(s.data(), 16));
        for (const std::string& s : v4_bytes) v4_bytes_str.push_back(str(s.data(), 4));
    }
    std::vector<std::string> v6_text, v4_text, v6_bytes, v4_bytes;
    std::vector<str> v6_str, v4_str, v6_bytes_str, v4_bytes_str;
};
const address_set& addresses() {
    static address_set a;
    return a;
}

void bm_parse_address(benchmark::State& state, bool v6) {
    const address_set& a = addresses();
    const std::vector<str>& ours_in = v6 ? a.v6_str : a.v4_str;
    const std::vector<std::string>& peer_in = v6 ? a.v6_text : a.v4_text;
    size_t i = 0, j = 0;
    auto ours = [&] {
        // The mask wraps the index at the set's 256 entries, so 256 reads entry 0 again; it works
        // only while the count is a power of two. Each side has its own counter, so both walk the
        // same sequence.
        str b = parse_ip_address(ours_in[i++ & 255]);
        benchmark::DoNotOptimize(b);
    };
    auto peer = [&] {
        // Sixteen bytes hold either family; inet_pton fills only four for IPv4.
        unsigned char b[16];
        benchmark::DoNotOptimize(inet_pton(v6 ? AF_INET6 : AF_INET, peer_in[j++ & 255].c_str(), b));
    };
    bench::compare(state, v6 ? "parse IPv6 address" : "parse IPv4 address", ours, "inet_pton", peer);
}
void address_modes(benchmark::internal::Benchmark* b) { b->Apply(bench::lock_modes)->MinTime(0.2); }

// The captured flag chooses the family, and the capture name becomes part of the benchmark's name.
BENCHMARK_CAPTURE(bm_parse_address, ipv4, false)->Apply(address_modes);
BENCHMARK_CAPTURE(bm_parse_address, ipv6, true)->Apply(address_modes);

void bm_print_address(benchmark::State& state, bool v6) {
    const address_set& a = addresses();
    const std::vector<str>& ours_in = v6 ? a.v6_bytes_str : a.v4_bytes_str;
    const std::vector<std::string>& peer_in = v6 ? a.v6_bytes : a.v4_bytes;
    size_t i = 0, j = 0;
    auto ours = [&] {
        str t = ip_bytes_to_string(ours_in[i++ & 255], false);
        benchmark::DoNotOptimize(t);
    };
    auto peer = [&] {
        char t[INET6_ADDRSTRLEN];
        // The family decides how many bytes inet_ntop reads, 4 or 16, so the flag must match the
        // array chosen above.
        benchmark::DoNotOptimize(inet_ntop(v6 ? AF_INET6 : AF_INET, peer_in[j++ & 255].data(), t, sizeof t));
    };
    bench::compare(state, v6 ? "print IPv6 address" : "print IPv4 address", ours, "inet_ntop", peer);
}
BENCHMARK_CAPTURE(bm_print_address, ipv4, false)->Apply(address_modes);
BENCHMARK_CAPTURE(bm_print_address, ipv6, true)->Apply(address_modes);

}  // namespace
