// SIP transactions of the server half against libosip2, CPU time per
// transaction on the calling thread:
//  - a stateless answer: an OPTIONS from outside any dialog goes through the
//    receive path, inbound processing and `send_packet` to a 200 "Ok" with
//    its Allow list, routed from the Via and handed to the control half
//    (drained to a null handler), and kept for a repetition; its
//    transaction is ended as its time-out would end it.  libosip2 parses the same OPTIONS, builds the 200 from it
//    and prints it.
//  - a client transaction: `send_packet` makes a MESSAGE's transaction,
//    routes it to an address, hands it over and arms retransmission and
//    time-out; the 200 from the far end is parsed and matched
//    (`message_repetition`), which cancels the retransmission; the
//    transaction ends.  libosip2 runs the same through a non-INVITE client
//    transaction (NICT): outgoing request, timers E and F armed, incoming
//    200, transaction removed and freed.
// With the lock live (as the server runs); ours and the peer's batches
// alternate.  libosip2 is a C library and allocates from the C library.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/bench_compare.h"
#include "channel/ctrl_messages.h"
#include "channel/queues.h"
#include "channel/server_settings.h"
#include "channel/sip_handover.h"
#include "channel/srv_commands.h"
#include "core/named_mutex.h"
#include "sip/installs.h"
#include "sip/kept_answers.h"
#include "sip/local_cseq.h"
#include "sip/message_repetition.h"
#include "sip/pending_packets.h"
#include "sip/receive_path.h"
#include "sip/send_packet.h"
#include "system/registry.h"

#ifdef CALVORN_HAVE_OSIP2
#include <osip2/osip.h>
#include <osipparser2/osip_parser.h>
#endif

namespace {

const char* const transaction_options =
    "OPTIONS sip:pbx@192.0.2.1 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.0.2.5:5062;branch=z9hG4bK-524287-1---0f0b2cd1b9a8d3c2;rport\r\n"
    "Max-Forwards: 70\r\n"
    "To: <sip:pbx@192.0.2.1>\r\n"
    "From: <sip:monitor@example.com>;tag=6c1a9c2e\r\n"
    "Call-ID: bench-options-1\r\n"
    "CSeq: 2 OPTIONS\r\n"
    "User-Agent: Linphone/5.0 (belle-sip/5.0)\r\n"
    "Content-Length: 0\r\n\r\n";

int64_t transaction_posts = 0;

void prepare_transactions() {
    static bool done = [] {
        init_settings();
        install_sip();
        str agents;
        ctrl_read_registry(setting_blacklist_user_agent, agents);
        post_setting(setting_name(setting_blacklist_user_agent), agents);
        post_setting(setting_name(setting_ignore_wrong_domain), str("false"));
        post_setting(setting_name(setting_out_of_dialog_options), str("true"));
        pbxsrv_soap();
        set_ctrl_message_handler(ctrl_message::send_via_sip_client, [](const str&) { ++transaction_posts; });
        return true;
    }();
    (void)done;
}

// Ends every transaction of the Call-ID, as their time-outs would (the
// expiry walk gives back the space of the kept answers).
void end_transactions(const str& call_id) {
    for (const packet_handle& h : pending_packets_of(call_id)) erase_pending_packet(h, call_id);
    for (kept_answer* a : kept_answers_of(call_id)) drop_kept_answer(a);
    expire_kept_answers();
}

#ifdef CALVORN_HAVE_OSIP2
// The 200 a stateless answer gives: the request's dialog identifiers and Via.
void osip_answer_options(const std::string& text) {
    osip_message_t* request = nullptr;
    osip_message_init(&request);
    if (osip_message_parse(request, text.data(), text.size()) != 0) {
        osip_message_free(request);
        return;
    }
    osip_message_t* response = nullptr;
    osip_message_init(&response);
    osip_message_set_version(response, osip_strdup("SIP/2.0"));
    osip_message_set_status_code(response, 200);
    osip_message_set_reason_phrase(response, osip_strdup("Ok"));
    osip_from_clone(request->from, &response->from);
    osip_to_clone(request->to, &response->to);
    osip_call_id_clone(request->call_id, &response->call_id);
    osip_cseq_clone(request->cseq, &response->cseq);
    osip_list_clone(&request->vias, &response->vias, reinterpret_cast<int (*)(void*, void**)>(&osip_via_clone));
    osip_message_set_allow(response, "INVITE, ACK, CANCEL, BYE, REFER, PRACK, INFO, UPDATE");
    osip_message_set_content_length(response, "0");
    char* printed = nullptr;
    size_t length = 0;
    if (osip_message_to_str(response, &printed, &length) == 0) {
        benchmark::DoNotOptimize(printed[0]);
        osip_free(printed);
    }
    osip_message_free(response);
    osip_message_free(request);
}

int osip_bench_send(osip_transaction_t*, osip_message_t*, char*, int, int) { return 0; }

osip_t* osip_stack() {
    static osip_t* osip = [] {
        osip_t* o = nullptr;
        osip_init(&o);
        osip_set_cb_send_message(o, osip_bench_send);
        return o;
    }();
    return osip;
}

// One NICT: the request out, its 200 in, the transaction gone.
void osip_client_transaction(const std::string& request_text, const std::string& response_text) {
    osip_t* osip = osip_stack();
    osip_message_t* request = nullptr;
    osip_message_init(&request);
    if (osip_message_parse(request, request_text.data(), request_text.size()) != 0) {
        osip_message_free(request);
        return;
    }
    osip_transaction_t* tr = nullptr;
    if (osip_transaction_init(&tr, NICT, osip, request) != 0) {
        osip_message_free(request);
        return;
    }
    osip_transaction_add_event(tr, osip_new_outgoing_sipmessage(request));
    osip_nict_execute(osip);
    osip_event_t* in = osip_parse(response_text.data(), response_text.size());
    if (in) {
        osip_transaction_add_event(tr, in);
        osip_nict_execute(osip);
    }
    osip_remove_transaction(osip, tr);
    osip_transaction_free(tr);
}
#endif

void bm_stateless_answer(benchmark::State& state) {
    prepare_transactions();
    const str packet(transaction_options);
    const str key("udp:0"), transport("udp"), none, call_id("bench-options-1");
    const ip_adr source = ip_adr::from_bytes(parse_ip_address(str("192.0.2.5")), 5062);
    const ip_adr local = ip_adr::from_bytes(parse_ip_address(str("192.0.2.1")), 5060);
    const int64_t before = transaction_posts;
    auto ours = [&] {
        post_sip_packet(key, packet, source, local, transport, none);
        pbxsrv_soap();
        srv_run_mutex.lock("bm_stateless_answer", 1);
        end_transactions(call_id);
        srv_run_mutex.unlock("bm_stateless_answer", 2);
        calvorn_soap();
    };
#ifdef CALVORN_HAVE_OSIP2
    static bool osip_ready = (parser_init(), true);
    (void)osip_ready;
    const std::string text(transaction_options);
    bench::compare(state, "OPTIONS answered 200 outside a dialog", ours, "libosip2",
                   [&] { osip_answer_options(text); });
#else
    bench::compare(state, "OPTIONS answered 200 outside a dialog", ours, "none", [] {});
#endif
    if (transaction_posts == before) state.SkipWithError("no answer was handed over");
    const double ns = state.counters["ours_ns"].value;
    state.counters["answers_per_cpu_s"] = ns > 0 ? 1e9 / ns : 0;
}

void bm_client_transaction(benchmark::State& state) {
    prepare_transactions();
    const str call_id("bench-client-1"), tag("c1");
    srv_run_mutex.lock("bm_client_transaction", 1);
    add_local_cseq(call_id, tag);
    srv_run_mutex.unlock("bm_client_transaction", 2);
    sip_message request = sip_message::request(str("MESSAGE"), name_addr(str("<sip:100@example.com>;tag=c1")),
                                               name_addr(str("<sip:200@example.com>")), call_id, str());
    request.request_uri.assign(str("sip:200@192.0.2.7:5060"));
    request.bodies().emplace_back(str("hello"), str("text/plain"));
    const int64_t before = transaction_posts;
    int64_t answered = 0;
    auto ours = [&] {
        srv_run_mutex.lock("bm_client_transaction", 3);
        send_packet(request);
        std::vector<packet_handle> pending = pending_packets_of(call_id);
        if (!pending.empty()) {
            const sip_message& sent = pending_packet::of(pending.back()).message;
            str text(
                "SIP/2.0 200 Ok\r\nVia: SIP/2.0/UDP 192.0.2.1:5060%s;rport=5060\r\nFrom: "
                "<sip:100@example.com>;tag=c1\r\nTo: <sip:200@example.com>;tag=far\r\nCall-ID: "
                "bench-client-1\r\nCSeq: %u MESSAGE\r\nContent-Length: 0\r\n\r\n",
                format_arg_str(sent.branch), format_arg_uint(sent.cseq()));
            sip_message response = sip_message::parse_text(text);
            message_repetition(response, str("udp"));
            if (pending_packet::of(pending.back()).answered) ++answered;
        }
        end_transactions(call_id);
        srv_run_mutex.unlock("bm_client_transaction", 4);
        calvorn_soap();
    };
#ifdef CALVORN_HAVE_OSIP2
    static bool osip_ready = (parser_init(), true);
    (void)osip_ready;
    const std::string request_text =
        "MESSAGE sip:200@192.0.2.7:5060 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK-osip1;rport\r\n"
        "From: <sip:100@example.com>;tag=c1\r\nTo: <sip:200@example.com>\r\nCall-ID: bench-client-2\r\n"
        "CSeq: 7 MESSAGE\r\nMax-Forwards: 70\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello";
    const std::string response_text =
        "SIP/2.0 200 Ok\r\nVia: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK-osip1;rport=5060\r\n"
        "From: <sip:100@example.com>;tag=c1\r\nTo: <sip:200@example.com>;tag=far\r\nCall-ID: bench-client-2\r\n"
        "CSeq: 7 MESSAGE\r\nContent-Length: 0\r\n\r\n";
    bench::compare(state, "client transaction armed and cancelled", ours, "libosip2",
                   [&] { osip_client_transaction(request_text, response_text); });
#else
    bench::compare(state, "client transaction armed and cancelled", ours, "none", [] {});
#endif
    if (transaction_posts == before || answered == 0) state.SkipWithError("no transaction was answered");
    const double ns = state.counters["ours_ns"].value;
    state.counters["transactions_per_cpu_s"] = ns > 0 ? 1e9 / ns : 0;
}

}  // namespace

BENCHMARK(bm_stateless_answer)->Apply(bench::live_lock);
BENCHMARK(bm_client_transaction)->Apply(bench::live_lock);
