// Fuzz target for the server half's receive path: whole datagrams through
// `process_sip_packet` to recording handlers.  The first byte picks the
// transport (its low two bits: udp, tcp, tls, ws) and, with bit 2, the
// domain filter.  Whatever the text, a packet is handed on at most once,
// answered at most once and never both; a packet of 4 bytes or less goes
// nowhere; a request reaches only the request handler and a response only
// the response handler, and neither ever gets a malformed message; an
// answer names the packet's key and source.
#include <cstdint>
#include <cstdlib>

#include "channel/ctrl_messages.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/server_settings.h"
#include "channel/srv_commands.h"
#include "sip/receive_path.h"
#include "system/registry.h"
#include "tests/fuzz_scratch.h"

namespace {
int requests = 0, responses = 0, answers = 0;
bool answer_matches = true;
const char* fuzz_key = "udp:1";
ip_adr fuzz_source;

void record_answer(const str& payload) {
    ++answers;
    msg_fields f(payload);
    answer_matches = f.text(66) == fuzz_key && f.text(4) == fuzz_source.address && f.to_int(101) == fuzz_source.port;
}

void fuzz_setting(int index, const char* value) {
    srv_soap_dispatch(msg_item(60, msg_item(85, setting_name(index)) + msg_item(159, str(value))));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) return 0;
    static bool installed = [] {
        enter_fuzz_scratch("receive_path");
        init_settings();
        str agents;
        ctrl_read_registry(setting_blacklist_user_agent, agents);
        srv_soap_dispatch(msg_item(60, msg_item(85, setting_name(setting_blacklist_user_agent)) + msg_item(159, agents)));
        sip_receive_services& s = sip_receive_services_to_install();
        s.request = [](sip_message& m) {
            ++requests;
            if (!m.is_request || m.malformation() != sip_malformation::none) abort();
        };
        s.response = [](sip_message& m) {
            ++responses;
            if (m.is_request || m.malformation() != sip_malformation::none) abort();
        };
        set_ctrl_message_handler(ctrl_message::send_via_sip_client, record_answer);
        fuzz_source = ip_adr::from_bytes(str("\xC0\x00\x02\x05", 4), 5060);
        return true;
    }();
    (void)installed;
    static const char* const transports[] = {"udp", "tcp", "tls", "ws"};
    static const char* const keys[] = {"udp:1", "tcp:2", "tls:3", "tls:4"};
    int t = data[0] & 3;
    fuzz_key = keys[t];
    fuzz_setting(setting_ignore_wrong_domain, (data[0] & 4) ? "true" : "false");
    requests = responses = answers = 0;
    answer_matches = true;
    str packet(data + 1, static_cast<int>(size - 1));
    process_sip_packet(str(fuzz_key), packet, fuzz_source, ip_adr::from_bytes(str("\xC0\x00\x02\x01", 4), 5060),
                       str(transports[t]), str());
    calvorn_soap();
    int outcomes = requests + responses + answers;
    if (outcomes > 1) abort();
    if (packet.length() <= 4 && outcomes != 0) abort();
    if (!answer_matches) abort();
    return 0;
}
