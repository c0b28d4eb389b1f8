// Received SIP requests through the server half's whole receive path
// against the parse alone, in the same binary: ours posts each request as
// the control half does (`post_sip_packet`), drains the control-to-server
// queue (`pbxsrv_soap`: the hand-over, the command dispatch, the access
// filter, the parse, the call-port lookup, the user-agent filter with the
// default list, the repetition check and the Via rewriting) to a null
// handler; the peer parses the same text with `sip_message::parse_text` and
// reads the fields the path reads (Call-ID, the tags, the top Via).  The
// difference is what the path adds to a parse.  Both run with the locks on
// (lock 1) and off (lock 0).
#include <benchmark/benchmark.h>

#include "bench/bench_compare.h"
#include "channel/queues.h"
#include "channel/server_settings.h"
#include "channel/sip_handover.h"
#include "channel/srv_commands.h"
#include "media/call_port/call_port_table.h"
#include "sip/installs.h"
#include "sip/receive_path.h"
#include "system/registry.h"

namespace {
const char* const options_text =
    "OPTIONS sip:alice@example.com SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.0.2.5:5062;branch=z9hG4bK-524287-1---0f0b2cd1b9a8d3c2;rport\r\n"
    "Max-Forwards: 70\r\n"
    "Contact: <sip:bob@192.0.2.5:5062;rinstance=4f0d1c4b7b2e3a11>\r\n"
    "To: <sip:alice@example.com>\r\n"
    "From: <sip:bob@example.com>;tag=6c1a9c2e\r\n"
    "Call-ID: 8ZjM2NmE4OWY1YzFmZTc4MDQ5Y2Q0ZGIwMDg2MzE.\r\n"
    "CSeq: 2 OPTIONS\r\n"
    "User-Agent: Linphone/5.0 (belle-sip/5.0)\r\n"
    "Content-Length: 0\r\n\r\n";

int64_t handed_on = 0;

void prepare_receive_path() {
    static bool done = [] {
        init_settings();
        install_sip();
        str agents;
        ctrl_read_registry(setting_blacklist_user_agent, agents);
        post_setting(setting_name(setting_blacklist_user_agent), agents);
        post_setting(setting_name(setting_ignore_wrong_domain), str("false"));
        pbxsrv_soap();
        sip_receive_services& s = sip_receive_services_to_install();
        s.find_port = find_port;
        s.request = [](sip_message&) { ++handed_on; };
        return true;
    }();
    (void)done;
}

void bm_receive_path(benchmark::State& state) {
    prepare_receive_path();
    const str packet(options_text);
    const str key("udp:0"), transport("udp"), none;
    const ip_adr source = ip_adr::from_bytes(parse_ip_address(str("192.0.2.5")), 5062);
    const ip_adr local = ip_adr::from_bytes(parse_ip_address(str("192.0.2.1")), 5060);
    int64_t before = handed_on;
    bench::compare(
        state, "SIP request through the receive path",
        [&] {
            post_sip_packet(key, packet, source, local, transport, none);
            pbxsrv_soap();
        },
        "parse alone",
        [&] {
            sip_message m = sip_message::parse_text(packet);
            benchmark::DoNotOptimize(m.call_id());
            benchmark::DoNotOptimize(m.to().tag());
            benchmark::DoNotOptimize(m.from().tag());
            benchmark::DoNotOptimize(m.top_via().value);
        });
    if (handed_on == before) state.SkipWithError("nothing reached the handler");
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(handed_on - before), benchmark::Counter::kIsRate);
}
}  // namespace

BENCHMARK(bm_receive_path)->Apply(bench::lock_modes);
