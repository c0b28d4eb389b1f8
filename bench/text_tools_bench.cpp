// The JSON, XML and regular-expression tools against well-known libraries:
// nlohmann-json (parse and print of 1 KB to 1 MB documents, with the lock
// live and nlohmann's memory from the C library), tinyxml2 (a large row
// file) and PCRE2 (dial-plan rewrites of phone numbers, device names in 8 KB
// user-agent texts).  Each benchmark times both sides in the same loop and
// reports "ratio" = our time / the peer's time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/bench_compare.h"
#include "bench/glibc_allocator.h"
#include "core/json.h"
#include "core/named_mutex.h"
#include "core/regex.h"
#include "core/xml.h"

#ifdef CALVORN_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif
#ifdef CALVORN_HAVE_TINYXML2
#include <tinyxml2.h>
#endif
#ifdef CALVORN_HAVE_PCRE2
// pcre2.h needs this width before it is included: it maps generic names such as pcre2_compile to
// the functions for 8-bit code units, which fits the char texts used here.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#endif

namespace {
using clock_type = std::chrono::steady_clock;

// Measures as the server runs once its threads are up: real string locks and
// no ring compression (which only start-up does).
struct running_server_mode {
    // The initialiser runs before the constructor's body, so saved holds the value from before the
    // change.
    bool saved = locking_disabled;
    // Declare the object first in a benchmark. Locals are destroyed in reverse order, so strings
    // made after it are still released with locking on, and only then does the old value return.
    running_server_mode() { locking_disabled = false; }
    ~running_server_mode() { locking_disabled = saved; }
};

// Adds up the time of both sides over all rounds, so that one benchmark loop yields both figures
// and their ratio.
struct pair_timer {
    double ours_ns = 0, peer_ns = 0;
    int64_t rounds = 0;
    // Runs our side and then the peer once each. The middle clock reading ends the first span and
    // starts the second, so nothing falls between them. Each callable should do a good amount of
    // work, since a clock reading is part of its span.
    template <class A, class B>
    void round(A ours, B peer) {
        auto t0 = clock_type::now();
        ours();
        auto t1 = clock_type::now();
        peer();
        auto t2 = clock_type::now();
        ours_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        peer_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        ++rounds;
    }
    // Divides the sums by the rounds and turns nanoseconds into microseconds: 3,000,000 ns over
    // 1000 rounds give 3 us. The ratio needs no division by rounds, because both sums cover the
    // same number. With no rounds it sets no counters, which avoids dividing by zero.
    void report(benchmark::State& state) const {
        if (rounds == 0) return;
        state.counters["ours_us"] = ours_ns / static_cast<double>(rounds) / 1000;
        state.counters["peer_us"] = peer_ns / static_cast<double>(rounds) / 1000;
        state.counters["ratio"] = peer_ns > 0 ? ours_ns / peer_ns : 0;
    }
};

// An array of account-like records, about `size` bytes of JSON text.
std::string json_document(int64_t size) {
    std::string s = "[";
    // The length is tested before a record is added, so the text ends at or a little beyond
    // `size`, never below it. A size of 0 or 1 adds no record and gives the valid empty array
    // "[]".
    for (int i = 0; static_cast<int64_t>(s.size()) < size; ++i) {
        if (i) s += ",";
        // Each record mixes numbers, booleans, null, a nested array and a nested object. The
        // doubled backslash puts the six characters of a JSON escape into the text, so a parser
        // has an escape to decode in each record. Every third record, starting with the first, has
        // "enabled" false.
        s += "{\"id\":" + std::to_string(1000 + i) + ",\"name\":\"Extension " + std::to_string(i) +
             "\",\"domain\":\"pbx.example.com\",\"enabled\":" + (i % 3 ? "true" : "false") +
             ",\"tags\":[\"sales\",\"support\",\"r\\u00e9ception\"],\"limits\":{\"calls\":" + std::to_string(i % 7) +
             ",\"regs\":4},\"note\":null}";
    }
    return s + "]";
}

#ifdef CALVORN_HAVE_NLOHMANN_JSON
// nlohmann-json with every string, array and object from the C library.
using glibc_json = nlohmann::basic_json<std::map, std::vector, bench::glibc_string, bool, int64_t, uint64_t, double,
                                        bench::glibc_allocator>;
#endif

// One batch is a single document from 16 KB on, 16 documents below.
int json_batch(int64_t size) { return size < (16 << 10) ? 16 : 1; }

// Argument 0 is the lock mode and argument 1 the document size. Both sides get the same text, each
// in its own string type, and both copies are made before the measurement starts.
void bm_json_parse(benchmark::State& state) {
    std::string doc = json_document(state.range(1));
    str text(doc.c_str());
#ifdef CALVORN_HAVE_NLOHMANN_JSON
    bench::compare_batches(
        state, ("JSON parse " + std::to_string(state.range(1) >> 10) + " KB").c_str(), json_batch(state.range(1)),
        [&] {
            // The value is built and destroyed inside the callable, so the time covers releasing
            // the tree as well as parsing it. The same holds for the peer.
            json_value v(text);
            benchmark::DoNotOptimize(v);
        },
        "nlohmann",
        [&] {
            glibc_json v = glibc_json::parse(doc);
            benchmark::DoNotOptimize(v);
        },
        nullptr, [] {});
#endif
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}

// Both trees are parsed before the measurement, so the callables cover just the printing and the
// release of the printed text.
void bm_json_print(benchmark::State& state) {
    std::string doc = json_document(state.range(1));
    json_value ours_value{str(doc.c_str())};
#ifdef CALVORN_HAVE_NLOHMANN_JSON
    glibc_json peer_value = glibc_json::parse(doc);
    bench::compare_batches(
        state, ("JSON print " + std::to_string(state.range(1) >> 10) + " KB").c_str(), json_batch(state.range(1)),
        [&] {
            str t = json_value::print(ours_value);
            benchmark::DoNotOptimize(t);
        },
        "nlohmann",
        [&] {
            bench::glibc_string t = peer_value.dump();
            benchmark::DoNotOptimize(t);
        },
        nullptr, [] {});
#endif
}

// The order of the arguments is fixed by the benchmarks, which read the size with range(1). The
// lock argument is 1 in each case, and the sizes are 1 KB, 16 KB, 256 KB and 1 MB. By json_batch
// the first runs in batches of 16 and the other three one document at a time.
void json_sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"lock", "bytes"})->Setup(bench::lock_setup)->Teardown(bench::lock_teardown);
    for (int64_t size : {int64_t{1} << 10, int64_t{16} << 10, int64_t{256} << 10, int64_t{1} << 20})
        b->Args({1, size});
}
BENCHMARK(bm_json_parse)->Apply(json_sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_json_print)->Apply(json_sizes)->Unit(benchmark::kMicrosecond);

// A row file of `columns` cells, as the table database writes them.
std::string xml_row(int columns) {
    // The declaration and the line break come before the root element, as a reader of such a file
    // has to step over them.
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<row>";
    for (int i = 0; i < columns; ++i) {
        std::string name = "column_" + std::to_string(i);
        // The &amp; in each cell makes both parsers decode an entity instead of just copying the
        // text. For column 2 the cell is <column_2>value &amp; text 15838</column_2>.
        s += "<" + name + ">value &amp; text " + std::to_string(i * 7919) + "</" + name + ">";
    }
    return s + "</row>";
}

// Takes a row apart cell by cell and adds up the lengths of names and texts. The sums make both
// sides really fetch each name and value, and DoNotOptimize keeps the compiler from dropping them.
void bm_xml_row(benchmark::State& state) {
    running_server_mode mode;
    std::string doc = xml_row(static_cast<int>(state.range(0)));
    str text(doc.c_str());
    pair_timer t;
    for (auto _ : state) {
        int64_t ours_bytes = 0, peer_bytes = 0;
        t.round(
            [&] {
                xml_node row(text, 1);
                str buffer = row.content();
                // The loop ends when buffer is empty, so it relies on xml_next_element taking the
                // element it returns off the front of buffer.
                while (!buffer.empty()) {
                    xml_node cell(xml_next_element(buffer), 0);
                    ours_bytes += cell.text().length() + cell.name().length();
                }
            },
            [&] {
#ifdef CALVORN_HAVE_TINYXML2
                tinyxml2::XMLDocument d;
                d.Parse(doc.data(), doc.size());
                for (auto* e = d.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
                    // GetText returns null for an element that does not begin with text, so the
                    // length is taken only after a test.
                    const char* v = e->GetText();
                    peer_bytes += static_cast<int64_t>((v ? strlen(v) : 0) + strlen(e->Name()));
                }
#endif
            });
        benchmark::DoNotOptimize(ours_bytes);
        benchmark::DoNotOptimize(peer_bytes);
    }
    t.report(state);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}
BENCHMARK(bm_xml_row)->Arg(50)->Arg(2000)->Unit(benchmark::kMicrosecond);

#ifdef CALVORN_HAVE_PCRE2
// Owns a compiled pattern and the match data for it, and frees both at the end. find writes its
// offsets into the match data although it is const, so one object serves one thread at a time.
struct pcre2_pattern {
    pcre2_code* code;
    pcre2_match_data* match;
    pcre2_pattern(const char* pattern, uint32_t options) {
        int error;
        PCRE2_SIZE offset;
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, options, &error, &offset,
                             nullptr);
        // Sizing the match data from the pattern gives the offset vector room for each group in
        // it.
        match = pcre2_match_data_create_from_pattern(code, nullptr);
    }
    ~pcre2_pattern() {
        pcre2_match_data_free(match);
        pcre2_code_free(code);
    }
    // The first group's text, or the whole match when there is no group.
    std::string find(const std::string& text) const {
        // The return code is the number of the highest group that matched plus one, and negative
        // when nothing matched, which gives an empty result. For ^9(.*)$ on "94930123400000" it is
        // 2 and the offsets are 0, 14, 1, 14, so group 1 is the 13 characters from offset 1.
        int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, match, nullptr);
        if (rc < 0) return {};
        PCRE2_SIZE* v = pcre2_get_ovector_pointer(match);
        int g = rc > 1 ? 1 : 0;
        return text.substr(v[2 * g], v[2 * g + 1] - v[2 * g]);
    }
};
#endif

// Dial-plan rewrites of dialled numbers: strip the outside-line prefix.
void bm_regex_phone_numbers(benchmark::State& state) {
    running_server_mode mode;
    std::vector<std::string> numbers;
    // Each number starts with 9, so all 64 match the pattern and none takes the path for a failed
    // match.
    for (int i = 0; i < 64; ++i) numbers.push_back("9" + std::to_string(4930123400000 + i * 7777));
    std::vector<str> texts;
    for (auto& n : numbers) texts.push_back(str(n.c_str()));
    // The string reads !^9(.*)$!\1!, a pattern and its replacement between exclamation marks. The
    // replacement keeps group 1, which is also what the peer's find returns, so both sides deliver
    // the number without its leading 9.
    str spec("!^9(.*)$!\\1!");
#ifdef CALVORN_HAVE_PCRE2
    pcre2_pattern peer("^9(.*)$", 0);
#endif
    pair_timer t;
    for (auto _ : state) {
        size_t ours_bytes = 0, peer_bytes = 0;
        t.round(
            [&] {
                for (const str& n : texts) ours_bytes += static_cast<size_t>(regex_apply(n, spec).length());
            },
            [&] {
#ifdef CALVORN_HAVE_PCRE2
                for (const std::string& n : numbers) peer_bytes += peer.find(n).size();
#endif
            });
        benchmark::DoNotOptimize(ours_bytes);
        benchmark::DoNotOptimize(peer_bytes);
    }
    t.report(state);
}
BENCHMARK(bm_regex_phone_numbers)->Unit(benchmark::kMicrosecond);

// Device recognition in 8 KB user-agent texts, the device name near the end.
void bm_regex_user_agents(benchmark::State& state) {
    running_server_mode mode;
    std::vector<std::string> agents;
    for (int i = 0; i < 8; ++i) {
        std::string ua;
        while (ua.size() < 8192 - 40) ua += "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) ";
        // Odd entries contain the name looked for and even ones do not, so half of the searches
        // run through the whole text without a match. The filler is 71 characters long and 115
        // copies of it make 8165, which puts the name in the last 30 characters or so.
        ua += i % 2 ? "Yealink SIP-T46G 66.84.0.15" : "Polycom VVX 450 6.4.3";
        agents.push_back(ua);
    }
    std::vector<str> texts;
    for (auto& a : agents) texts.push_back(str(a.c_str()));
    // The pattern is in lower case and the texts are not, so a match needs case to be ignored: by
    // the flag true in our call and by PCRE2_CASELESS in the peer.
    str pattern("yealink sip-t[0-9]+[a-z]*");
#ifdef CALVORN_HAVE_PCRE2
    pcre2_pattern peer("yealink sip-t[0-9]+[a-z]*", PCRE2_CASELESS);
#endif
    pair_timer t;
    for (auto _ : state) {
        size_t ours_bytes = 0, peer_bytes = 0;
        t.round(
            [&] {
                for (const str& a : texts)
                    ours_bytes += static_cast<size_t>(regex_apply_flag(a, pattern, true).length());
            },
            [&] {
#ifdef CALVORN_HAVE_PCRE2
                for (const std::string& a : agents) peer_bytes += peer.find(a).size();
#endif
            });
        benchmark::DoNotOptimize(ours_bytes);
        benchmark::DoNotOptimize(peer_bytes);
    }
    t.report(state);
}
BENCHMARK(bm_regex_user_agents)->Unit(benchmark::kMicrosecond);
}  // namespace
