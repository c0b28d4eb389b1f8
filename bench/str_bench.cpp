// str against std::string on a 200-byte text: copy, substring, field,
// append and comparison, in start-up mode and with locking on as the server
// runs, and copies of one shared string and of each thread's own string from
// four threads at once.
//
// The peer is std::string with its memory from the C library's malloc and
// free (bench::glibc_string), as a program without our pools has it.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "bench/bench_compare.h"
#include "bench/glibc_allocator.h"
#include "core/named_mutex.h"
#include "core/str.h"

namespace {

using bench::glibc_string;

// A 200-byte SIP-like text with blank-separated words.
const std::string& text_200() {
    static const std::string t = [] {
        std::string s =
            "INVITE sip:4711@pbx.example.com;transport=tls SIP/2.0 Via: SIP/2.0/TLS 192.0.2.10:5061;branch=z9hG4bK"
            "74bf9 From: \"Alice\" <sip:alice@example.com>;tag=9fxced76sl To: <sip:4711@pbx.example.com> Call-ID: "
            "3848276298220188511@example.com";
        s.resize(200, 'x');
        return s;
    }();
    return t;
}

const std::string tail_50(50, 't');

// The n-th blank-separated word as a new string (the peer of str::field).
glibc_string glibc_field(const glibc_string& s, int n) {
    size_t i = 0;
    for (;;) {
        while (i < s.size() && s[i] == ' ') ++i;
        if (i >= s.size()) return glibc_string();
        size_t end = s.find(' ', i);
        if (end == glibc_string::npos) end = s.size();
        if (n-- == 0) return s.substr(i, end - i);
        i = end;
    }
}

glibc_string glibc_text() { return glibc_string(text_200().data(), text_200().size()); }

void bm_copy(benchmark::State& state) {
    str src(text_200().data(), 200);
    glibc_string peer_src = glibc_text();
    bench::compare(
        state, "copy 200 B",
        [&] {
            str c(src);
            benchmark::DoNotOptimize(c);
        },
        "std", [&] {
            glibc_string c(peer_src);
            benchmark::DoNotOptimize(c);
        });
}

void bm_substring(benchmark::State& state) {
    str src(text_200().data(), 200);
    glibc_string peer_src = glibc_text();
    bench::compare(
        state, "substring 100 of 200 B",
        [&] {
            str c = src.substr(50, 100);
            benchmark::DoNotOptimize(c);
        },
        "std", [&] {
            glibc_string c = peer_src.substr(50, 100);
            benchmark::DoNotOptimize(c);
        });
}

void bm_field(benchmark::State& state) {
    str src(text_200().data(), 200);
    glibc_string peer_src = glibc_text();
    bench::compare(
        state, "field 4 of 200 B",
        [&] {
            str c = src.field(4, ' ');
            benchmark::DoNotOptimize(c);
        },
        "std", [&] {
            glibc_string c = glibc_field(peer_src, 4);
            benchmark::DoNotOptimize(c);
        });
}

void bm_append(benchmark::State& state) {
    str src(text_200().data(), 200);
    str tail(tail_50.data(), 50);
    glibc_string peer_src = glibc_text();
    bench::compare(
        state, "copy 200 B and append 50 B",
        [&] {
            str c(src);
            c += tail;
            benchmark::DoNotOptimize(c);
        },
        "std", [&] {
            glibc_string c(peer_src);
            c.append(tail_50.data(), tail_50.size());
            benchmark::DoNotOptimize(c);
        });
}

void bm_compare(benchmark::State& state) {
    str a(text_200().data(), 200);
    str b(text_200().data(), 200);  // equal text in its own buffer
    glibc_string pa = glibc_text(), pb = glibc_text();
    bench::compare(
        state, "compare equal 200 B",
        [&] {
            bool e = a == b;
            benchmark::DoNotOptimize(e);
            benchmark::DoNotOptimize(a);
        },
        "std", [&] {
            bool e = pa == pb;
            benchmark::DoNotOptimize(e);
            benchmark::DoNotOptimize(pa);
        });
}

// Four threads copy at once: one string that all of them share (its buffer's
// count is written by every copy) or each its own.
str* shared_src;
glibc_string* shared_peer_src;

void share_sources(const benchmark::State& state) {
    bench::lock_setup(state);
    shared_src = new str(text_200().data(), 200);
    shared_peer_src = new glibc_string(glibc_text());
}

void drop_sources(const benchmark::State& state) {
    delete shared_src;
    delete shared_peer_src;
    bench::lock_teardown(state);
}

void bm_shared_copy(benchmark::State& state) {
    bench::compare(
        state, "copy shared 200 B",
        [] {
            str c(*shared_src);
            benchmark::DoNotOptimize(c);
        },
        "std", [] {
            glibc_string c(*shared_peer_src);
            benchmark::DoNotOptimize(c);
        });
}

}  // namespace

BENCHMARK(bm_copy)->Apply(bench::lock_modes);
BENCHMARK(bm_copy)->Apply(bench::live_lock)->Threads(4);
BENCHMARK(bm_substring)->Apply(bench::lock_modes);
BENCHMARK(bm_substring)->Apply(bench::live_lock)->Threads(4);
BENCHMARK(bm_field)->Apply(bench::lock_modes);
BENCHMARK(bm_append)->Apply(bench::lock_modes);
BENCHMARK(bm_compare)->Apply(bench::lock_modes);
BENCHMARK(bm_shared_copy)->ArgName("lock")->Arg(1)->Threads(4)->Setup(share_sources)->Teardown(drop_sources);
