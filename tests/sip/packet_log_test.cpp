// The SIP packet log: the domain filter text, the global switches and the
// watch list, the domain's cached filter, and the copies to a call port's
// capture (read back from the control-to-server queue).
#include "sip/packet_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "system/registry.h"
#include "tests/test_util.h"

namespace {

ip_adr adr(const char* address, int32_t port = 5060) {
    return ip_adr::from_bytes(parse_ip_address(str(address)), port);
}

std::vector<std::string>& captures() {
    static std::vector<std::string> c;
    return c;
}
void record_capture(const str& payload) {
    msg_fields f(payload);
    captures().push_back(std::to_string(f.to_int(msg_tag::pcap_index)) + "|" + text(f.text(msg_tag::packet)) + "|" +
                         text(ip_adr::from_bytes(f.nested(msg_tag::source_address).text(msg_tag::address),
                                                 f.nested(msg_tag::source_address).to_int(msg_tag::transport_port))
                                  .to_string()) +
                         ">" +
                         text(ip_adr::from_bytes(f.nested(msg_tag::local).text(msg_tag::address),
                                                 f.nested(msg_tag::local).to_int(msg_tag::transport_port))
                                  .to_string()));
}

// Global log lines, each with the packet as its second text.
std::string global_lines() {
    std::string out;
    for (const log_entry& e : global_log().entries) out += text(e.text) + "[" + text(e.attachment) + "]\n";
    return out;
}
std::string domain_lines(int32_t domain) {
    std::string out;
    for (const log_entry& e : domain_log(domain).entries) out += text(e.text) + "[" + text(e.attachment) + "]\n";
    return out;
}

class packet_log_test : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        init_tables();
        set_srv_command_handler(srv_command::soap_pcap_sip, record_capture);
        pbxsrv_soap();  // the captures an earlier case of the process posted
        captures().clear();
    }
    int32_t domain_with(const char* filter_text) {
        db_table& domains = memory_table(table_id::domains);
        int id = domains.new_row(false);
        domains.set(id, str("log_level"), str(filter_text), db_write::none);
        set_domain_log_level(id, log_category::packets, str("5"));
        set_domain_log_length(id, -1);
        return id;
    }
    static void send(int32_t domain, int32_t index, const char* method, const char* peer, const char* packet = "P") {
        log_sip_packet(domain, index, str(packet), str(method), "Tx", adr("192.0.2.1"), adr(peer));
    }
};
}  // namespace

TEST_F(packet_log_test, the_filter_text_sets_flags_and_watched_addresses) {
    struct {
        const char* text;
        bool regs, subnot, dialog, other;
        size_t watched;
    } cases[] = {
        {"regs=true subnot=true dialog=true other=true", true, true, true, true, 0},
        {"regs=True dialog=1 other=false", false, false, false, false, 0},
        {"regs=true regs=false", false, false, false, false, 0},
        {"watchlist=10.0.0.1+10.0.0.2 watchlist=%5B2001%3Adb8%3A%3A1%5D", false, false, false, false, 3},
        {"watchlist=10.0.0.1+10.0.0.1", false, false, false, false, 1},
        {"level=9 regs dialog=  =true", false, false, false, false, 0},
        {"", false, false, false, false, 0},
    };
    for (const auto& c : cases) {
        sip_log_filter f;
        f.other = true;  // reset by the reading
        sip_log_category(f, str(c.text));
        EXPECT_EQ(f.regs, c.regs) << c.text;
        EXPECT_EQ(f.subnot, c.subnot) << c.text;
        EXPECT_EQ(f.dialog, c.dialog) << c.text;
        EXPECT_EQ(f.other, c.other) << c.text;
        EXPECT_EQ(f.watch.size(), c.watched) << c.text;
    }
}

TEST_F(packet_log_test, a_filter_wants_by_kind_or_watched_peer) {
    sip_log_filter f;
    sip_log_category(f, str("regs=true watchlist=10.0.0.1+10.0.0.2"));
    EXPECT_TRUE(f.wants(str("REGISTER"), adr("192.0.2.9"), no_call_port));
    EXPECT_FALSE(f.wants(str("register"), adr("192.0.2.9"), no_call_port));
    EXPECT_FALSE(f.wants(str("INVITE"), adr("192.0.2.9"), no_call_port));
    EXPECT_FALSE(f.wants(str("OPTIONS"), adr("192.0.2.9"), 12));
    EXPECT_TRUE(f.wants(str("OPTIONS"), adr("10.0.0.2", 1), no_call_port));
    sip_log_filter d;
    sip_log_category(d, str("dialog=true"));
    EXPECT_TRUE(d.wants(str("CANCEL"), adr("192.0.2.9"), no_call_port));
    EXPECT_TRUE(d.wants(str("MESSAGE"), adr("192.0.2.9"), 1023));
    EXPECT_FALSE(d.wants(str("MESSAGE"), adr("192.0.2.9"), 1024));
    sip_log_filter s;
    sip_log_category(s, str("subnot=true"));
    EXPECT_TRUE(s.wants(str("NOTIFY"), adr("192.0.2.9"), no_call_port));
    EXPECT_FALSE(s.wants(str("NOTIFY"), adr("192.0.2.9"), 5));  // a call port's packet is "dialog"
}

TEST_F(packet_log_test, the_global_switches_and_the_watch_list_decide_globally) {
    log_capture log(log_category::packets, 5);
    ctrl_write_setting(setting_log_sip_watchlist, str("10.0.0.1 [2001:db8::1]"));
    send(0, no_call_port, "REGISTER", "192.0.2.50");
    send(0, no_call_port, "REGISTER", "10.0.0.1");
    send(0, no_call_port, "OPTIONS", "2001:db8::1");
    EXPECT_EQ(global_lines(), "SIP Tx 10.0.0.1:5060:[P]\nSIP Tx [2001:db8::1]:5060:[P]\n");
    // A word that is no address watches nothing (a name is not 0.0.0.0).
    ctrl_write_setting(setting_log_sip_watchlist, str("pbx.example  10.0.0.1"));
    EXPECT_TRUE(on_sip_watchlist(parse_ip_address(str("10.0.0.1"))));
    EXPECT_FALSE(on_sip_watchlist(parse_ip_address(str("0.0.0.0"))));
    clear_log();
    ctrl_write_setting(setting_log_sip_watchlist, str(""));
    ctrl_write_setting(setting_log_sip_other, str("true"));
    send(0, no_call_port, "INVITE", "192.0.2.50");  // no call port: "other" globally
    send(0, 7, "INVITE", "192.0.2.51");
    ctrl_write_setting(setting_log_sip_dialog, str("yes"));
    send(0, 7, "BYE", "192.0.2.52");
    EXPECT_EQ(global_lines(), "SIP Tx 192.0.2.50:5060:[P]\nSIP Tx 192.0.2.52:5060:[P]\n");
}

TEST_F(packet_log_test, a_domain_sees_what_its_filter_wants_and_reads_it_again_after_a_change) {
    log_capture log(log_category::packets, 5);
    int32_t d = domain_with("regs=true watchlist=10.0.0.1+10.0.0.2");
    send(d, no_call_port, "REGISTER", "192.0.2.50");
    send(d, no_call_port, "OPTIONS", "10.0.0.2");
    send(d, no_call_port, "OPTIONS", "192.0.2.50");
    send(d, no_call_port, "INVITE", "192.0.2.50");
    EXPECT_EQ(domain_lines(d), "SIP Tx 192.0.2.50:5060:[P]\nSIP Tx 10.0.0.2:5060:[P]\n");
    memory_table(table_id::domains).set(d, str("log_level"), str("dialog=true"), db_write::none);
    send(d, no_call_port, "INVITE", "192.0.2.50");  // still the cached filter
    erase_sip_log_filter(d);
    send(d, no_call_port, "INVITE", "192.0.2.51");
    EXPECT_EQ(domain_lines(d), "SIP Tx 192.0.2.50:5060:[P]\nSIP Tx 10.0.0.2:5060:[P]\nSIP Tx 192.0.2.51:5060:[P]\n");
    log_sip_rx_to_domain(d, no_call_port, adr("192.0.2.60"), str("INVITE x"));
    EXPECT_NE(domain_lines(d).find("SIP Rx 192.0.2.60:5060:[INVITE x]"), std::string::npos);
}

TEST_F(packet_log_test, a_call_ports_packets_go_to_its_capture_and_blank_ones_nowhere) {
    log_capture log(log_category::packets, 5);
    ctrl_write_setting(setting_log_sip_dialog, str("true"));
    send(0, 3, "INVITE", "192.0.2.7", "INVITE sip:x SIP/2.0\r\n\r\n");
    send(0, 3, "INVITE", "192.0.2.7", "\r\n\r\n");
    send(0, 1024, "INVITE", "192.0.2.7", "not captured");
    pbxsrv_soap();
    ASSERT_EQ(captures().size(), 1u);
    EXPECT_EQ(captures()[0], "3|INVITE sip:x SIP/2.0\r\n\r\n|192.0.2.1:5060>192.0.2.7:5060");
    EXPECT_EQ(global_lines(), "SIP Tx 192.0.2.7:5060:[INVITE sip:x SIP/2.0\r\n\r\n]\n");
}
