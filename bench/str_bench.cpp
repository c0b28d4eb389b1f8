// str against std::string on a 200-byte text: copy, substring, field,
// append and comparison, single-threaded in start-up mode and with the
// string lock live, and copies of shared strings from four threads.
//
// Two peers: "std" is std::string as it runs in this process, its memory
// from the pooled global operator new (so it takes the string lock too);
// "glibc" is the same std::basic_string with an allocator that calls the C
// library's malloc and free directly.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "bench/bench_compare.h"
#include "core/str.h"

namespace {

template <class T>
struct malloc_allocator {
    using value_type = T;
    malloc_allocator() = default;
    template <class U>
    malloc_allocator(const malloc_allocator<U>&) {}
    T* allocate(size_t n) {
        void* p = ::malloc(n * sizeof(T));
        if (!p) abort();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { ::free(p); }
    bool operator==(const malloc_allocator&) const { return true; }
};
using glibc_string = std::basic_string<char, std::char_traits<char>, malloc_allocator<char>>;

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

// The n-th blank-separated word as a new std::string (the peer of str::field).
std::string std_field(const std::string& s, int n) {
    size_t i = 0;
    for (;;) {
        while (i < s.size() && s[i] == ' ') ++i;
        if (i >= s.size()) return std::string();
        size_t end = s.find(' ', i);
        if (end == std::string::npos) end = s.size();
        if (n-- == 0) return s.substr(i, end - i);
        i = end;
    }
}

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
    std::string peer_src = text_200();
    glibc_string glibc_src = glibc_text();
    bench::compare(
        state, "copy 200 B",
        [&] {
            str c(src);
            benchmark::DoNotOptimize(c);
        },
        "std",
        [&] {
            std::string c(peer_src);
            benchmark::DoNotOptimize(c);
        },
        "glibc",
        [&] {
            glibc_string c(glibc_src);
            benchmark::DoNotOptimize(c);
        });
}

void bm_substring(benchmark::State& state) {
    str src(text_200().data(), 200);
    std::string peer_src = text_200();
    glibc_string glibc_src = glibc_text();
    bench::compare(
        state, "substring 100 of 200 B",
        [&] {
            str c = src.substr(50, 100);
            benchmark::DoNotOptimize(c);
        },
        "std",
        [&] {
            std::string c = peer_src.substr(50, 100);
            benchmark::DoNotOptimize(c);
        },
        "glibc",
        [&] {
            glibc_string c = glibc_src.substr(50, 100);
            benchmark::DoNotOptimize(c);
        });
}

void bm_field(benchmark::State& state) {
    str src(text_200().data(), 200);
    std::string peer_src = text_200();
    glibc_string glibc_src = glibc_text();
    bench::compare(
        state, "field 4 of 200 B",
        [&] {
            str c = src.field(4, ' ');
            benchmark::DoNotOptimize(c);
        },
        "std",
        [&] {
            std::string c = std_field(peer_src, 4);
            benchmark::DoNotOptimize(c);
        },
        "glibc",
        [&] {
            glibc_string c = glibc_field(glibc_src, 4);
            benchmark::DoNotOptimize(c);
        });
}

void bm_append(benchmark::State& state) {
    str src(text_200().data(), 200);
    str tail(tail_50.data(), 50);
    std::string peer_src = text_200();
    glibc_string glibc_src = glibc_text();
    bench::compare(
        state, "copy 200 B and append 50 B",
        [&] {
            str c(src);
            c += tail;
            benchmark::DoNotOptimize(c);
        },
        "std",
        [&] {
            std::string c(peer_src);
            c += tail_50;
            benchmark::DoNotOptimize(c);
        },
        "glibc",
        [&] {
            glibc_string c(glibc_src);
            c.append(tail_50.data(), tail_50.size());
            benchmark::DoNotOptimize(c);
        });
}

void bm_compare(benchmark::State& state) {
    str a(text_200().data(), 200);
    str b(text_200().data(), 200);  // equal text in its own buffer
    std::string pa = text_200(), pb = text_200();
    bench::compare(
        state, "compare equal 200 B",
        [&] {
            bool e = a == b;
            benchmark::DoNotOptimize(e);
            benchmark::DoNotOptimize(a);
        },
        "std",
        [&] {
            bool e = pa == pb;
            benchmark::DoNotOptimize(e);
            benchmark::DoNotOptimize(pa);
        });
}

// Every thread copies the same strings, so all of them work on the same
// rings under the one string lock.
str* shared_src;
std::string* shared_peer_src;
glibc_string* shared_glibc_src;

void share_sources(const benchmark::State& state) {
    bench::set_lock_mode(state);
    shared_src = new str(text_200().data(), 200);
    shared_peer_src = new std::string(text_200());
    shared_glibc_src = new glibc_string(glibc_text());
}

void drop_sources(const benchmark::State&) {
    delete shared_src;
    delete shared_peer_src;
    delete shared_glibc_src;
}

void bm_shared_copy(benchmark::State& state) {
    bench::compare(
        state, "copy shared 200 B",
        [] {
            str c(*shared_src);
            benchmark::DoNotOptimize(c);
        },
        "std",
        [] {
            std::string c(*shared_peer_src);
            benchmark::DoNotOptimize(c);
        },
        "glibc",
        [] {
            glibc_string c(*shared_glibc_src);
            benchmark::DoNotOptimize(c);
        });
}

void lock_modes(benchmark::internal::Benchmark* b) { b->ArgName("lock")->Arg(0)->Arg(1)->Setup(bench::set_lock_mode); }

}  // namespace

BENCHMARK(bm_copy)->Apply(lock_modes);
BENCHMARK(bm_substring)->Apply(lock_modes);
BENCHMARK(bm_field)->Apply(lock_modes);
BENCHMARK(bm_append)->Apply(lock_modes);
BENCHMARK(bm_compare)->Apply(lock_modes);
BENCHMARK(bm_shared_copy)->ArgName("lock")->Arg(1)->Threads(4)->Setup(share_sources)->Teardown(drop_sources);
