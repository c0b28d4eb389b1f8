// Calls into a script: function-form callouts per second into an unchanged
// script file (the load check of every callout included: a read of the
// stored copy and a comparison) whose handler counts its calls, against
// Debian's command-line Duktape ("duk") calling the same function as often
// in a loop of its own.  Rounds interleave, ours first then the peer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/wiring.h"
#include "bench/duk_peer.h"
#include "db/schema.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "system/registry.h"
#include "web/files/web_file_store.h"

namespace {

constexpr const char* handler = "var calls = 0; system.count = function (n) { calls += n; return calls; };\n";
constexpr int calls_per_round = 100000;

void bm_script_function_calls(benchmark::State& state) {
    if (system("command -v duk >/dev/null 2>&1") != 0) {
        state.SkipWithError("duk (package duktape) is not installed");
        return;
    }
    std::string home = std::filesystem::current_path();
    char pattern[] = "/tmp/calvorn-script-bench-XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0) {
        state.SkipWithError("scratch directory");
        return;
    }
    install_wiring();
    init_settings();
    init_tables();
    std::ofstream("peer.js") << "var system = {};\n"
                             << handler << "var t0 = Date.now();\nfor (var i = 0; i < " << calls_per_round
                             << "; i++) { var f = system.count; if (typeof f == 'function') f(1); }\n"
                             << "print(Date.now() - t0);\n";
    ctrl_run_mutex.lock("bm_script_function_calls", 1);
    store_system_file(str("bench.js"), str(handler), access_tier::super_admin);
    js_init();
    const js_callout callout{str("bench.js"), str("Bench"), str("system.count"), "JavaScript threw error for bench"};
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        for (int i = 0; i < calls_per_round; ++i)
            js_call_system(js_context, callout, js_call_form::function, "count", [](duk_context* ctx) {
                duk_push_int(ctx, 1);
                return 1;
            });
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
        double peer = duk_peer_round();
        if (peer <= 0) {
            state.SkipWithError("duk did not run the loop");
            break;
        }
        theirs += peer;
    }
    ctrl_run_mutex.unlock("bm_script_function_calls", 2);
    double rounds = static_cast<double>(state.iterations());
    state.counters["calvorn_calls_per_s"] = calls_per_round * rounds / ours;
    state.counters["duk_calls_per_s"] = calls_per_round * rounds / theirs;
    state.counters["ratio"] = theirs / ours;
    if (chdir(home.c_str()) != 0) state.SkipWithError("working directory");
    std::filesystem::remove_all(pattern);
}
BENCHMARK(bm_script_function_calls)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
