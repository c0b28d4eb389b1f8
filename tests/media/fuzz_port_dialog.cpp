// Fuzz target for a call port's dialog handling of what a far end sends:
// the input is split at a NUL byte into messages; each is parsed as SIP and
// handed to an incoming port (requests) or an outgoing port (responses),
// as the SIP stack does after matching it to the port.  Beyond not
// crashing: nothing the port keeps grows past its bounds (held requests,
// route sets, PRACK keys) and every message the port sends is complete
// enough to print.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/named_mutex.h"
#include "core/timer.h"
#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "media/dialog_lookups.h"

namespace {

int sent_messages = 0;
void count_sent(sip_message&& m) {
    if (m.call_id().empty()) abort();
    ++sent_messages;
}

call_port& fresh_port(const char* call_id, bool incoming) {
    int32_t i = allocate_call_port(str(call_id), str("ourtag"));
    if (i < 0) abort();
    call_port& p = call_ports[static_cast<size_t>(i)];
    p.prepare_dialog(str(call_id));
    p.local_party = name_addr(str("<sip:alice@pbx.test>;tag=ourtag"));
    p.remote_party = name_addr(str("<sip:bob@far.test>"));
    p.is_incoming = incoming;
    p.route_set[str()].routes = {name_addr(str("<sip:bob@far.test>"))};
    p.make_contact();
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    static bool started = [] {
        register_codecs();
        create_call_ports();
        call_port_message_sender = count_sent;
        return true;
    }();
    (void)started;
    srv_run_mutex.lock("fuzz_port_dialog", 1);
    call_port& in = fresh_port("fuzz-in", true);
    call_port& out = fresh_port("fuzz-out", false);
    out.invite_pending = true;
    out.follow_redirect = true;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    int messages = 0;
    while (!rest.empty() && messages < 64) {
        size_t cut = rest.find('\0');
        std::string_view one = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        sip_message m = sip_message::parse_text(str(one.data(), static_cast<int>(one.size())));
        ++messages;
        if (m.is_request) {
            if (messages % 3 == 0) in.caller_authorised = !in.caller_authorised;
            if (messages % 5 == 0) in.claimed = true;
            in.trying_sent = false;
            in.process_invite(m, false);
        } else if (!out.is_free()) {
            out.process_response(m);
        }
        if (in.held_invites.size() > 10 || out.prack_sent.size() > static_cast<size_t>(messages)) abort();
        if (in.route_set.size() > static_cast<size_t>(messages) + 1) abort();
    }
    for (int32_t i = 0; i < call_port_count; ++i)
        if (!call_ports[static_cast<size_t>(i)].is_free()) erase_call_port(i);
    srv_run_mutex.unlock("fuzz_port_dialog", 1);
    // Reports to the control half go nowhere here; left queued they would
    // pile up from input to input.
    while (http_thread_queue.size() > 0) http_thread_queue.next();
    return 0;
}
