// Cost of one 10 ms conference step at 3, 10, 50 and 100 members, against
// two peers in the same process: "plain" does the same arithmetic in bare C
// loops over malloc'd 16-bit buffers (the floor without our strings, ring
// and sender slots), "pairwise" is the textbook mixer that adds the other
// members' input for each member (quadratic).  Each operation is one step
// with the chunks of the talking members first handed in, as the RTP
// thread does (all members talk, or three of 100 as in a typical large
// conference); the members' sender slots are drained after each step.  The step must grow
// linearly with the members: compare ours_ns across the four sizes.  Lock
// mode: live (the RTP thread holds srv_run_mutex while its timers run).
//
//   calvorn_bench --benchmark_filter=conference
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_compare.h"
#include "core/named_mutex.h"
#include "media/call_port/call_port_table.h"
#include "media/conference_mixer.h"

namespace {

constexpr int cb_samples = 80;
constexpr int32_t cb_conference = 4242;

int16_t cb_clamp(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// Speech-like input per member: a loud ramp that passes the noise gate.
std::vector<int16_t> cb_input(int member) {
    std::vector<int16_t> v(cb_samples);
    for (int i = 0; i < cb_samples; i++) v[static_cast<size_t>(i)] = static_cast<int16_t>(9000 + 37 * member + i);
    return v;
}

struct cb_buffers {
    int16_t* in;
    int16_t* out;
};

void bm_conference_step(benchmark::State& state) {
    const int n = static_cast<int>(state.range(1));
    const int talkers = static_cast<int>(state.range(2));
    srv_run_mutex.lock("conference_bench", 0);
    if (call_ports.empty()) create_call_ports();
    std::vector<str> chunks;
    for (int m = 0; m < n; m++) {
        std::vector<int16_t> v = cb_input(m);
        chunks.emplace_back(v.data(), cb_samples * 2);
        call_ports[static_cast<size_t>(m)].index = m;
        call_ports[static_cast<size_t>(m)].set_conference(cb_conference);
    }
    confmix& conf = confmixes.at(cb_conference);
    conf.timer.clear();  // the benchmark runs the steps itself

    std::vector<cb_buffers> plain(static_cast<size_t>(n));
    for (int m = 0; m < n; m++) {
        plain[static_cast<size_t>(m)].in = static_cast<int16_t*>(malloc(cb_samples * 2));
        plain[static_cast<size_t>(m)].out = static_cast<int16_t*>(malloc(cb_samples * 2));
    }
    std::vector<std::vector<int16_t>> sources;
    for (int m = 0; m < n; m++) sources.push_back(cb_input(m));
    int64_t checksum = 0;

    bench::compare(
        state, "conference step, 10 ms",
        [&] {
            for (int m = 0; m < talkers; m++) conf.add_input(m, chunks[static_cast<size_t>(m)]);
            conf.mix_10ms();
            for (int m = 0; m < n; m++)
                for (sender_slot& s : call_ports[static_cast<size_t>(m)].senders) s.read = s.write;
        },
        "plain",
        [&] {
            int32_t sums[cb_samples] = {};
            for (int m = 0; m < talkers; m++) {
                memcpy(plain[static_cast<size_t>(m)].in, sources[static_cast<size_t>(m)].data(), cb_samples * 2);
                for (int i = 0; i < cb_samples; i++) sums[i] += plain[static_cast<size_t>(m)].in[i];
            }
            for (int m = 0; m < n; m++) {
                const int16_t* own = m < talkers ? plain[static_cast<size_t>(m)].in : nullptr;
                for (int i = 0; i < cb_samples; i++)
                    plain[static_cast<size_t>(m)].out[i] = cb_clamp(sums[i] - (own ? own[i] : 0));
            }
            checksum += plain[0].out[0];
        },
        "pairwise",
        [&] {
            for (int m = 0; m < n; m++) {
                int32_t sums[cb_samples] = {};
                for (int o = 0; o < talkers; o++)
                    if (o != m)
                        for (int i = 0; i < cb_samples; i++) sums[i] += sources[static_cast<size_t>(o)][static_cast<size_t>(i)];
                for (int i = 0; i < cb_samples; i++) plain[static_cast<size_t>(m)].out[i] = cb_clamp(sums[i]);
            }
            checksum += plain[0].out[0];
        });
    benchmark::DoNotOptimize(checksum);
    for (int m = 0; m < n; m++) {
        call_ports[static_cast<size_t>(m)].set_conference(0);
        call_ports[static_cast<size_t>(m)].index = -1;
        for (sender_slot& s : call_ports[static_cast<size_t>(m)].senders) s.reset();
        free(plain[static_cast<size_t>(m)].in);
        free(plain[static_cast<size_t>(m)].out);
    }
    srv_run_mutex.unlock("conference_bench", 0);
}

BENCHMARK(bm_conference_step)
    ->ArgNames({"lock", "members", "talking"})
    ->Args({1, 3, 3})
    ->Args({1, 10, 10})
    ->Args({1, 50, 50})
    ->Args({1, 100, 100})
    ->Args({1, 100, 3})
    ->Setup(bench::lock_setup)
    ->Teardown(bench::lock_teardown);

}  // namespace
