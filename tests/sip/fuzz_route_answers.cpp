// Fuzz target for destination resolution over DNS answers, which come from
// outside: the input is stored in the resolver cache as the NAPTR answer of
// the request's domain and of its ENUM name, and as the SRV answers of the
// usual SIP services; lookups that miss ask no server (the query sender
// drops them).  Beyond not crashing: routing ends within the step limit, a
// packet is sent at most once, and only to a destination with a port.
#include <cstdint>
#include <cstdlib>

#include "channel/ctrl_messages.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "net/dns_resolver.h"
#include "sip/pending_packets.h"
#include "sip/route_pending_packet.h"
#include "system/registry.h"
#include "tests/fuzz_scratch.h"

namespace {
int fuzz_sends = 0;
bool fuzz_bad_destination = false;

void fuzz_record_send(const str& payload) {
    ++fuzz_sends;
    msg_fields f(payload);
    if (f.has(101) && (f.to_int(101) <= 0 || f.to_int(101) > 65535)) fuzz_bad_destination = true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    static bool installed = [] {
        enter_fuzz_scratch("route_answers");
        init_settings();
        set_dns_query_sender([](const str&, const str&) {});
        set_ctrl_message_handler(ctrl_message::send_via_sip_client, fuzz_record_send);
        return true;
    }();
    (void)installed;
    const str answer(data, static_cast<int>(size));
    server_dns_resolver.reset();
    for (const char* name : {"fuzz.example", "3.2.1.fuzz.example"})
        server_dns_resolver.add_cache(str(name), answer, 60, dns_record_type::naptr, false);
    for (const char* name : {"_sip._udp.fuzz.example", "_sip._tcp.fuzz.example", "_sips._tcp.fuzz.example",
                             "_sip._tls.fuzz.example", "target.fuzz.example"})
        server_dns_resolver.add_cache(str(name), answer, 60, dns_record_type::srv, false);
    for (const char* step : {"url sip:+123@fuzz.example", "enum 3.2.1.fuzz.example", "srv udp target.fuzz.example"}) {
        fuzz_sends = 0;
        packet_handle h = pending_packet::make();
        pending_packet& p = pending_packet::of(h);
        p.message = sip_message::request(str("OPTIONS"), name_addr(str("<sip:a@fuzz.example>;tag=1")),
                                         name_addr(str("<sip:b@fuzz.example>")), str("fuzz-route"), str());
        p.message.request_uri.assign(str("sip:+123@fuzz.example"));
        p.route_steps.push_back(str(step));
        route_pending_packet(h);
        calvorn_soap();
        if (p.step_count > p.step_limit + 1 || fuzz_sends > 1 || fuzz_bad_destination) abort();
        p.resend_timer.clear();
        p.timeout_timer.clear();
    }
    server_dns_resolver.reset();
    return 0;
}
