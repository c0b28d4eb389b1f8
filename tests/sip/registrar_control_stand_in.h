// A control half for the registrar's tests: it answers the registrar's
// messages as the control half's registration code will, with fixed
// credentials, and keeps what the server half sent.
//
//  33 policy query  -> command 76: allowed (unless `refuse`), domain 1, realm
//                      "pbx.example", the pairs in `credentials`, the
//                      networks in `networks`;
//  43 registration  -> command 45 with `status` (200) and the requested
//                      expiry capped at 3600 (only with `auto_answer`);
//  44 refresh, 42 removed: kept.
// SIP packets (message 58) are kept as the text the control half would send.
//
// `pump` drains both queues until nothing moves; the test holds
// srv_run_mutex around it, as the server thread would.
#pragma once

#include <string>
#include <vector>

#include "channel/ctrl_messages.h"
#include "channel/ctrl_posters.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "print_util.h"
#include "sip/registrar_commands.h"
#include "sip/sip_message.h"

struct registrar_control {
    bool refuse = false;
    bool auto_answer = true;
    int32_t status = 200;
    str networks;
    std::vector<str_pair> credentials{{str("alice"), str("secret")}};
    std::vector<msg_fields> queries, requests, refreshes;
    std::vector<str> removed;
    std::vector<std::string> packets;  // the SIP text of each message 58
    std::vector<str> packet_keys;      // its connection key

    static registrar_control& get() {
        static registrar_control c;
        return c;
    }

    // `keep_packets`: message 58 is kept here instead of being sent (tests
    // without the control half's sockets).
    static void install(bool keep_packets = true) {
        pump();  // what an earlier case of the process left in the queues
        get() = registrar_control{};
        set_srv_command_handler(srv_command::soap_register_policy_set, soap_register_policy_set);
        set_srv_command_handler(srv_command::soap_register_response, soap_register_response);
        set_srv_command_handler(srv_command::soap_set_password, soap_set_password);
        set_ctrl_message_handler(ctrl_message::ctrl_on_check_registration, [](const str& p) {
            registrar_control& c = get();
            msg_fields f(p);
            c.queries.push_back(f);
            post_register_policy(!c.refuse, 1, f.text(msg_tag::port), c.networks, str("pbx.example"), c.credentials,
                                 false);
        });
        set_ctrl_message_handler(ctrl_message::ctrl_on_register, [](const str& p) {
            registrar_control& c = get();
            msg_fields f(p);
            c.requests.push_back(f);
            if (!c.auto_answer) return;
            int32_t expiry = f.to_int(msg_tag::expiry);
            post_register_response(f.text(msg_tag::port), f.to_unsigned(msg_tag::cseq), c.status,
                                   str(c.status == 200 ? "OK" : "Refused"), expiry > 3600 ? 3600 : expiry);
        });
        set_ctrl_message_handler(ctrl_message::ctrl_on_register_refresh,
                                 [](const str& p) { get().refreshes.push_back(msg_fields(p)); });
        set_ctrl_message_handler(ctrl_message::ctrl_on_registration_expired,
                                 [](const str& p) { get().removed.push_back(msg_fields(p).text(msg_tag::port)); });
        if (!keep_packets) return;
        set_ctrl_message_handler(ctrl_message::send_via_sip_client, [](const str& p) {
            msg_fields f(p);
            get().packets.push_back(std::string(join_items(f.text(msg_tag::packet)).view()));
            get().packet_keys.push_back(f.text(msg_tag::key));
        });
    }

    // Both directions until quiet (bounded).
    static void pump() {
        for (int i = 0; i < 50; ++i) {
            calvorn_soap();
            pbxsrv_flush();
            if (pbxsrv_queue_size() == 0 && out_queue_size() == 0) return;
            pbxsrv_soap();
        }
    }

    // The last packet sent, parsed.
    sip_message last_packet() const {
        return packets.empty() ? sip_message() : sip_message::parse_text(str(packets.back().c_str()));
    }
};
