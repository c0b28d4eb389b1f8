// Fuzz target for inbound REGISTER and SUBSCRIBE requests through the
// registrar: the text is parsed as received and handed to
// `forward_registration`; the first byte picks the transport (low two bits)
// and whether the control half allows the binding (bit 2), whose policy and
// answer are then delivered as the control half would.  Whatever the text,
// the waiting queues stay within their bound, every source-index entry names
// a binding that exists, and nothing outlives the registrar's reset.
#include <cstdint>
#include <cstdlib>

#include "channel/credential_pairs.h"
#include "channel/ctrl_messages.h"
#include "channel/ctrl_posters.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "sip/inbound_registrations.h"
#include "sip/registrar.h"
#include "sip/registrar_commands.h"
#include "system/registry.h"
#include "tests/fuzz_scratch.h"

namespace {
void fuzz_registrar_check() {
    for (const auto& [call_id, b] : reg_instances())
        if (b.waiting_for_policy.size() > registrar_queue_limit || b.waiting_for_answer.size() > registrar_queue_limit)
            abort();
    for (const auto& [key, call_id] : reg_source_index())
        if (!find_reg_instance(call_id)) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 65536) return 0;
    static bool installed = [] {
        enter_fuzz_scratch("registrar");
        init_settings();
        set_srv_command_handler(srv_command::soap_register_policy_set, soap_register_policy_set);
        set_srv_command_handler(srv_command::soap_register_response, soap_register_response);
        set_srv_command_handler(srv_command::soap_set_password, soap_set_password);
        return true;
    }();
    (void)installed;
    const transport_kind transports[] = {transport_kind::udp, transport_kind::tcp, transport_kind::tls,
                                         transport_kind::other};
    sip_message m = sip_message::parse_text(str(reinterpret_cast<const char*>(data) + 1, static_cast<int>(size - 1)));
    m.transport = transports[data[0] & 3];
    m.source = ip_adr::from_bytes(parse_ip_address(str("192.0.2.7")), 5060);
    m.connection = str("tcp:3");
    const str call_id = m.call_id();
    const uint32_t cseq = m.cseq();
    if (m.is_request) forward_registration(m);
    fuzz_registrar_check();
    post_register_policy((data[0] & 4) != 0, 1, call_id, str(), str("pbx.example"), {{str("alice"), str("secret")}},
                         (data[0] & 8) != 0);
    post_register_response(call_id, cseq, (data[0] & 16) ? 480 : 200, str("OK"), 60);
    pbxsrv_soap();
    fuzz_registrar_check();
    calvorn_soap();
    reset_registrar();
    reset_device_subscriptions();
    return 0;
}
