// The outbound clients' names through the message channel: the HTTP
// client's lookup goes out as command 23, the server half's DNS service
// answers from its resolver as message 24, and the loopback pair's dispatch
// hands the answer back to the client, which connects; an empty A answer
// makes it ask for AAAA.
#include <gtest/gtest.h>

#include <string>

#include "channel/ctrl_messages.h"
#include "channel/dns_answers.h"
#include "channel/dns_service.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "net/client_dns.h"
#include "net/dns_resolver.h"
#include "net/webclient.h"
#include "test_support.h"

namespace {

void ignore_answer(const str&, const str&, const str&, int32_t, const str&, const http_header_list&) {}

class client_dns_road : public testing::Test {
protected:
    void SetUp() override {
        server_dns_resolver.reset();
        webclients().clear();
        client_dns_services_to_install().post_dns_request = post_dns_request;
        dns_answer_clients_to_install().web = webclient::on_dns_answer;
        set_srv_command_handler(srv_command::soap_dns_lookup, soap_dns_lookup);
        set_ctrl_message_handler(ctrl_message::ctrl_on_dns_answer, ctrl_on_dns_answer);
        open_dns_answer_pair();
    }
    void TearDown() override {
        webclients().clear();
        client_dns_services_to_install() = client_dns_services();
        dns_answer_clients_to_install() = dns_answer_clients();
    }
    // One round: the command to the server half, the answer back, the
    // loop's dispatch.
    static void round() {
        pbxsrv_soap();
        calvorn_soap();
        dispatch_dns_response(dns_answer_control_end());
    }
};

TEST_F(client_dns_road, a_name_is_resolved_through_the_server_half) {
    server_dns_resolver.add_cache(str("pbx.example.com"), str("127.0.0.1"), 60, dns_record_type::a, false);
    webclient::get(0, str(), str("http"), str("pbx.example.com:8080"), str("/"), ignore_answer);
    webclient& c = webclients()[str("http:pbx.example.com:8080")];
    EXPECT_EQ(c.state, webclient_state::resolving);
    round();
    EXPECT_EQ(c.state, webclient_state::connecting);
    EXPECT_EQ(text_of(c.address), "127.0.0.1");
}

TEST_F(client_dns_road, an_empty_a_answer_asks_for_aaaa) {
    server_dns_resolver.add_cache(str("six.example.com"), str(), 60, dns_record_type::a, false);
    server_dns_resolver.add_cache(str("six.example.com"), str("::1"), 60, dns_record_type::aaaa, false);
    webclient::get(0, str(), str("http"), str("six.example.com:8080"), str("/"), ignore_answer);
    webclient& c = webclients()[str("http:six.example.com:8080")];
    round();
    EXPECT_EQ(c.state, webclient_state::resolving);
    round();
    EXPECT_EQ(c.state, webclient_state::connecting);
    EXPECT_EQ(text_of(c.address), "::1");
}

}  // namespace
