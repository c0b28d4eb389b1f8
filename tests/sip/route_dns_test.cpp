// Destination resolution against a real name server: dnsmasq, alone in a
// network namespace of the test, serves NAPTR, SRV and A records on a
// loopback address.  A request is routed to the port the SRV record
// advertises, and a number marked for ENUM to the URI that the NAPTR record
// of its reversed digits names; a name without NAPTR and SRV records goes
// to its A record on 5060; a name that does not resolve gets the local 500
// "Address Resolution Failed".  Skipped where dnsmasq or a network
// namespace is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../net/dns_test_util.h"
#include "channel/ctrl_messages.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "core/named_mutex.h"
#include "sip/inbound_processing.h"
#include "sip/send_packet.h"
#include "system/registry.h"

namespace {

std::vector<std::string>& rd_destinations() {
    static std::vector<std::string> d;
    return d;
}
std::vector<std::string>& rd_failures() {
    static std::vector<std::string> f;
    return f;
}

void rd_record(const str& payload) {
    msg_fields f(payload);
    rd_destinations().push_back(dns_to_std(f.text(145)) + " " +
                                dns_to_std(ip_adr::from_bytes(f.text(4), f.to_int(101)).to_string()));
}

class route_dns_test : public testing::Test {
protected:
    void SetUp() override {
        if (access("/usr/sbin/dnsmasq", X_OK) != 0) GTEST_SKIP() << "dnsmasq is not installed";
        std::string why;
        if (!enter_test_network(why)) GTEST_SKIP() << why;
        init_settings();
        use_hand_clock();
        rd_destinations().clear();
        rd_failures().clear();
        ASSERT_TRUE(start_dnsmasq(dnsmasq_, "127.0.0.2",
                                  {"--local=/test/", "--naptr-record=naptr.test,10,50,s,SIP+D2U,,_sip._udp.naptr.test",
                                   "--naptr-record=naptr.test,20,50,s,SIP+D2T,,_sip._tcp.naptr.test",
                                   "--srv-host=_sip._udp.naptr.test,pbx.naptr.test,5080,0,5",
                                   "--srv-host=_sip._tcp.naptr.test,pbx.naptr.test,5081,0,5",
                                   "--naptr-record=3.2.1.e164.test,10,10,u,E2U+sip,!^.*$!sip:777@plain.test!",
                                   "--host-record=pbx.naptr.test,127.0.0.5", "--host-record=plain.test,127.0.0.6"}));
        ASSERT_TRUE(use_only_name_server("127.0.0.2"));
        sip_send_services_to_install() = sip_send_services{};
        sip_inbound_services& in = sip_inbound_services_to_install();
        in = sip_inbound_services{};
        in.port_in_use = [](int32_t index) { return index == 5; };
        in.process_response = [](int32_t, sip_message& m) {
            rd_failures().push_back(std::to_string(m.status) + " " + dns_to_std(m.reason));
        };
        set_ctrl_message_handler(ctrl_message::send_via_sip_client, rd_record);
        srv_run_mutex.lock("route_dns_test", 1);
        locked_ = true;
    }
    void TearDown() override {
        if (locked_) srv_run_mutex.unlock("route_dns_test", 1);
        sip_inbound_services_to_install() = sip_inbound_services{};
        server_dns_resolver.reset();
    }
    // Sends a request to the URI and answers its DNS queries until it was
    // sent or failed.
    static void route(const char* uri, const char* call_id) {
        sip_message m = sip_message::request(str("OPTIONS"), name_addr(str("<sip:100@example.com>;tag=rd")),
                                             name_addr(str("<sip:200@example.com>")), str(call_id), str());
        m.request_uri.assign(str(uri));
        m.port_index = 5;
        send_packet(m);
        dns_test_transport::serve([] {
            calvorn_soap();
            return !rd_destinations().empty() || !rd_failures().empty();
        });
        for (const packet_handle& h : pending_packets_of(str(call_id))) erase_pending_packet(h, str(call_id));
    }

    peer_process dnsmasq_;
    bool locked_ = false;
};

}  // namespace

TEST_F(route_dns_test, naptr_and_srv_lead_to_the_advertised_port) {
    route("sip:200@naptr.test", "rd-1");
    EXPECT_EQ(rd_destinations(), (std::vector<std::string>{"udp 127.0.0.5:5080"}));
    rd_destinations().clear();
    route("sip:200@naptr.test;transport=tcp", "rd-2");
    EXPECT_EQ(rd_destinations(), (std::vector<std::string>{"tcp 127.0.0.5:5081"}));
    // A number marked for ENUM: the NAPTR record of its reversed digits
    // names the SIP URI that the request goes to.
    rd_destinations().clear();
    route("sip:+1-2-3@E164.test;enum=TRUE", "rd-5");
    EXPECT_EQ(rd_destinations(), (std::vector<std::string>{"udp 127.0.0.6:5060"}));
}

TEST_F(route_dns_test, without_naptr_and_srv_the_a_record_on_5060) {
    route("sip:200@plain.test", "rd-3");
    EXPECT_EQ(rd_destinations(), (std::vector<std::string>{"udp 127.0.0.6:5060"}));
}

TEST_F(route_dns_test, an_unresolvable_name_gets_a_local_500) {
    route("sip:200@nowhere.test", "rd-4");
    EXPECT_TRUE(rd_destinations().empty());
    EXPECT_EQ(rd_failures(), (std::vector<std::string>{"500 Address Resolution Failed"}));
}
