// Format constructors against snprintf and fmt::format on the system's
// typical templates: a JSON object (%j), an XML line (%m) and a SIP header
// line.  The texts need no escaping, so all three produce the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_compare.h"
#include "core/format.h"
#include "core/str.h"

#ifdef CALVORN_HAVE_FMT
#include <fmt/format.h>
// Expands to the last two arguments of bench::compare, the peer's label and its callable. It is
// variadic because the template and its values contain commas.
#define FMT_PEER(...)                             \
    "fmt", [&] {                                  \
        std::string s = fmt::format(__VA_ARGS__); \
        benchmark::DoNotOptimize(s);              \
    }
#else
// Without fmt the two arguments are still supplied, as a null label and a callable that does
// nothing, so the calls below compile unchanged.
#define FMT_PEER(...) nullptr, [] {}
#endif

namespace {

// The inputs are built before main, so only the formatting is timed. The std::string copies
// further down hold the same texts for the peers.
const str name("Alice Example");
const str domain("pbx.example.com");
const str display("Front desk");
const str transport("TLS");
const str host("192.0.2.10");
const str branch("z9hG4bK74bf9a3c1d");
const std::string s_name = "Alice Example", s_domain = "pbx.example.com", s_display = "Front desk", s_transport = "TLS",
                  s_host = "192.0.2.10", s_branch = "z9hG4bK74bf9a3c1d";

void bm_format_json(benchmark::State& state) {
    bench::compare(
        state, "format JSON object (%j)",
        [&] {
            // %j writes the quotes around a string itself, so the template has none there, while
            // the peers' templates spell them out. For a bool it gives a bare true. The 86-byte
            // result starts {"name":"Alice Example","id":4711.
            str s("{\"name\":%j,\"id\":%d,\"active\":%j,\"domain\":%j,\"calls\":%u}", format_arg_str(name),
                  format_arg_int(4711), format_arg_bool(true), format_arg_str(domain), format_arg_uint(12));
            benchmark::DoNotOptimize(s);
        },
        "snprintf",
        [&] {
            // snprintf writes to the stack and allocates no string, unlike the other two. It would
            // cut the text at 255 characters, which these inputs stay well below.
            char buf[256];
            int n =
                snprintf(buf, sizeof buf, "{\"name\":\"%s\",\"id\":%d,\"active\":%s,\"domain\":\"%s\",\"calls\":%u}",
                         s_name.c_str(), 4711, "true", s_domain.c_str(), 12u);
            // Makes the compiler treat the buffer as read; otherwise it could drop the formatting
            // as unused work.
            benchmark::DoNotOptimize(buf);
            benchmark::DoNotOptimize(n);
        },
        FMT_PEER("{{\"name\":\"{}\",\"id\":{},\"active\":{},\"domain\":\"{}\",\"calls\":{}}}", s_name, 4711, true,
                 s_domain, 12u));
}

void bm_format_xml(benchmark::State& state) {
    bench::compare(
        state, "format XML line (%m)",
        [&] {
            // Unlike %j, %m adds no quotes, so the template carries those of each attribute,
            // including the one around the number.
            str s("<user name=\"%m\" id=\"%d\" display=\"%m\" domain=\"%m\"/>\r\n", format_arg_str(name),
                  format_arg_int(4711), format_arg_str(display), format_arg_str(domain));
            benchmark::DoNotOptimize(s);
        },
        "snprintf",
        [&] {
            char buf[256];
            int n = snprintf(buf, sizeof buf, "<user name=\"%s\" id=\"%d\" display=\"%s\" domain=\"%s\"/>\r\n",
                             s_name.c_str(), 4711, s_display.c_str(), s_domain.c_str());
            benchmark::DoNotOptimize(buf);
            benchmark::DoNotOptimize(n);
        },
        FMT_PEER("<user name=\"{}\" id=\"{}\" display=\"{}\" domain=\"{}\"/>\r\n", s_name, 4711, s_display, s_domain));
}

void bm_format_sip(benchmark::State& state) {
    bench::compare(
        state, "format SIP header line",
        [&] {
            str s("Via: SIP/2.0/%s %s:%d;branch=%s;rport\r\n", format_arg_str(transport), format_arg_str(host),
                  format_arg_int(5061), format_arg_str(branch));
            benchmark::DoNotOptimize(s);
        },
        "snprintf",
        [&] {
            char buf[256];
            int n = snprintf(buf, sizeof buf, "Via: SIP/2.0/%s %s:%d;branch=%s;rport\r\n", s_transport.c_str(),
                             s_host.c_str(), 5061, s_branch.c_str());
            benchmark::DoNotOptimize(buf);
            benchmark::DoNotOptimize(n);
        },
        FMT_PEER("Via: SIP/2.0/{} {}:{};branch={};rport\r\n", s_transport, s_host, 5061, s_branch));
}


}  // namespace

BENCHMARK(bm_format_json)->Apply(bench::lock_modes);
BENCHMARK(bm_format_xml)->Apply(bench::lock_modes);
BENCHMARK(bm_format_sip)->Apply(bench::lock_modes);
