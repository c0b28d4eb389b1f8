// Streaming XML from scripts: MB/s of saxWrite over a 2 MiB document fed
// in 4 KiB chunks, with a script handler that counts the events, against
// Debian's python3 xml.sax (expat) feeding the same bytes in the same
// chunks to a handler that counts its events.  Rounds interleave, ours
// first then the peer; the counter "ratio" is ours / peer in MB/s (the goal
// is at least 0.5).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/wiring.h"
#include "db/schema.h"
#include "script/js_host.h"
#include "system/registry.h"

namespace {

// An upper bound that make_document stays just under: its loop ends 200 bytes short of 2097152,
// and a last item of 129 bytes plus the 11-byte closing tag still fit into that reserve.
constexpr size_t document_bytes = 2 << 20;
// The peer script spells 4096 out itself, so both must change together. Items are 121 to 129 bytes
// long, so chunks end in the middle of an item.
constexpr int chunk_bytes = 4096;

std::string make_document() {
    std::string doc = "<?xml version=\"1.0\"?>\n<catalog>\n";
    for (int i = 0; doc.size() < document_bytes - 200; ++i)
        doc += "  <item id=\"" + std::to_string(i) + "\" kind='a&amp;b'><name>Name " + std::to_string(i) +
               "</name><!-- note --><value>text &lt; more</value><![CDATA[raw <data>]]></item>\n";
    return doc + "</catalog>\n";
}

// The import and the file read come before t0, so the printed milliseconds cover making, feeding
// and closing the parser. Attributes count as events of their own; the total is only tested for
// not being zero, never against our count.
constexpr const char* peer_script = R"(
import sys, time, xml.sax
class Counter(xml.sax.handler.ContentHandler):
    def __init__(self):
        self.events = 0
    def startElement(self, name, attributes):
        self.events += 1 + len(attributes)
    def endElement(self, name):
        self.events += 1
    def characters(self, content):
        self.events += 1
data = open('doc.xml', 'rb').read()
t0 = time.perf_counter()
parser = xml.sax.make_parser()
counter = Counter()
parser.setContentHandler(counter)
for at in range(0, len(data), 4096):
    parser.feed(data[at:at + 4096])
parser.close()
print((time.perf_counter() - t0) * 1000, counter.events)
)";

// Seconds python spends parsing (its start-up left out), -1 when it failed.
double peer_round() {
    FILE* p = popen("/usr/bin/python3 peer.py 2>/dev/null", "r");
    if (!p) return -1;
    double ms = -1;
    long events = 0;
    // A short read or a zero count gives -1, but the pipe is still closed below so that the child
    // is reaped. The result is then -0.001, which the caller's test for peer <= 0 also takes as a
    // failure.
    if (fscanf(p, "%lf %ld", &ms, &events) != 2 || events == 0) ms = -1;
    if (pclose(p) != 0) return -1;
    return ms / 1000;
}

void bm_sax_write(benchmark::State& state) {
    if (system("/usr/bin/python3 -c 'import xml.sax' >/dev/null 2>&1") != 0) {
        state.SkipWithError("python3 with xml.sax is not installed");
        return;
    }
    std::string home = std::filesystem::current_path();
    char pattern[] = "/tmp/calvorn-sax-bench-XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0) {
        state.SkipWithError("scratch directory");
        return;
    }
    std::string doc = make_document();
    std::ofstream("doc.xml", std::ios::binary) << doc;
    std::ofstream("peer.py") << peer_script;
    install_wiring();
    init_settings();
    init_tables();
    ctrl_run_mutex.lock("bm_sax_write", 1);
    js_init();
    duk_push_global_object(js_context);
    duk_push_lstring(js_context, doc.data(), doc.size());
    duk_put_prop_string(js_context, -2, "doc");
    duk_pop(js_context);
    // Each round evaluates this anew, so the var lines reset the count and the parser state. The
    // document is pure ASCII, which makes character positions in substring equal to byte
    // positions.
    std::string round =
        "var events = 0; var state = {};\n"
        "function count() { events++; }\n"
        "for (var at = 0; at < doc.length; at += " +
        std::to_string(chunk_bytes) +
        ")\n"
        "  state = system.saxWrite(state, doc.substring(at, at + " +
        std::to_string(chunk_bytes) + "), count);\nevents";
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        // An eval leaves one value on the stack, the result or the error, so the single pop below
        // fits both outcomes. The measured time includes compiling the short script.
        bool ran = duk_peval_string(js_context, round.c_str()) == 0 && duk_get_int(js_context, -1) > 0;
        duk_pop(js_context);
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
        double peer = ran ? peer_round() : -1;
        if (peer <= 0) {
            state.SkipWithError(ran ? "python3 did not parse the document" : "the script did not run");
            break;
        }
        theirs += peer;
    }
    ctrl_run_mutex.unlock("bm_sax_write", 2);
    double megabytes = static_cast<double>(doc.size()) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["calvorn_MB_per_s"] = megabytes / ours;
    state.counters["expat_MB_per_s"] = megabytes / theirs;
    // Both sides handle the same bytes, so the MB/s ratio is the inverse ratio of the times: 0.4 s
    // for ours and 0.2 s for the peer give 0.5.
    state.counters["ratio"] = theirs / ours;
    if (chdir(home.c_str()) != 0) state.SkipWithError("working directory");
    std::filesystem::remove_all(pattern);
}
BENCHMARK(bm_sax_write)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
