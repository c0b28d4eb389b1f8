// Which trunk an INVITE from a real peer belongs to: sipp sends INVITEs
// from chosen loopback sources (127.0.0.x in the test's own network
// namespace) with chosen Request-URIs through both halves, and the server
// half's identification names the trunk in its log.  The trunks come from
// set-up commands; their addresses from the discovery of their outbound
// proxy or extra addresses.
#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "channel/ctrl_posters.h"
#include "sip/call_admission.h"
#include "sip/send_packet.h"
#include "trunk_interop_case.h"
#include "sipp_messages.h"

namespace {

// One INVITE to calvorn; nothing is awaited from it.
std::string invite_scenario(const std::string& request_uri) {
    return sipp_scenario("invite", "  <send><![CDATA[\nINVITE " +
           request_uri +
           " SIP/2.0\nVia: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
           "From: <sip:caller@[local_ip]>;tag=[pid]\nTo: <" +
           request_uri +
           ">\nCall-ID: [call_id]\nCSeq: 1 INVITE\nContact: <sip:caller@[local_ip]:[local_port]>\n"
                                       "Max-Forwards: 70\nContent-Length: 0\n\n]]></send>\n");
}

struct invite_case {
    const char* name;
    const char* source;  // address, or address:port
    std::string request_uri;  // "PBX" stands for calvorn's address
    const char* expected;     // a line of the decision; TRUNK names the trunk's display
    bool found;
};

class trunk_identification_interop : public trunk_interop_case {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_halves("127.0.0.0", 8));
        if (IsSkipped()) return;
        // Every admitted INVITE gets a call port, which answers it busy.
        call_port_services& ports = call_port_services_to_install();
        ports.allocate_port = [](const str&, const str&) { return static_cast<int32_t>(++admitted % 1000); };
        ports.process_request = [](int32_t, sip_message& m) {
            if (!(m.method == "INVITE")) return;
            sip_message busy = sip_message::response(486, str("Busy Here"), m);
            busy.port_index = -1;
            send_packet(busy);
        };
        pbxsrv_flush();
    }

    static trunk_settings gateway(const char* id, const char* name) {
        trunk_settings t;
        t.domain = 1;
        t.id = str(id);
        t.name = str(name);
        t.type = str("gateway");
        t.reg_registrar = str("provider.example");
        return t;
    }
    // Hands the trunk to the server half and waits for its discovery.
    void set_up(const trunk_settings& t, bool expect_addresses) {
        post_setup_trunk(t);
        pbxsrv_flush();
        for (int i = 0; i < 200; ++i) {
            serve_pass();
            srv_run_mutex.lock("trunk_identification_interop", 1);
            const trunk* found = find_server_trunk(t.id);
            const bool done = found && (!expect_addresses || !found->trusted_addresses.empty() ||
                                        !found->inbound_addresses.empty());
            srv_run_mutex.unlock("trunk_identification_interop", 1);
            if (done) return;
        }
        ADD_FAILURE() << "trunk " << t.id.view() << " not set up";
    }
    std::string line_of(const char* id) {
        srv_run_mutex.lock("trunk_identification_interop", 2);
        const trunk* t = find_server_trunk(str(id));
        std::string line = t ? std::string(t->line.view()) : std::string();
        srv_run_mutex.unlock("trunk_identification_interop", 2);
        return line;
    }
    // sipp sends the INVITE; then the servers run until identification
    // decided.  The log of the decision.
    std::string send_invite(const char* source, const std::string& request_uri) {
        log_capture log(log_category::trunk, 9);
        write_text("invite.xml", invite_scenario(request_uri));
        int status = -1;
        std::string address = source;
        const size_t colon = address.find(':');
        const int sipp_port = colon == std::string::npos ? claimed_loopback_port() : std::stoi(address.substr(colon + 1));
        address = address.substr(0, colon);
        serve_while(sipp("-sf invite.xml -m 1 -t u1 -i " + address + " -p " + std::to_string(sipp_port) +
                             " 127.0.0.1:" + std::to_string(pbx_port),
                         2000),
                    &status);
        for (int i = 0; i < 300; ++i) {
            const std::string text = log.text();
            if (text.find("Identify trunk") != std::string::npos || text.find("Could not find") != std::string::npos ||
                text.find("was not found") != std::string::npos || text.find("is disabled.") != std::string::npos)
                return text;
            serve_pass();
        }
        return log.text();
    }

    static inline int admitted = 0;
};

}  // namespace

TEST_F(trunk_identification_interop, invites_from_chosen_sources_find_their_trunks) {
    // 10: behind an outbound proxy at 127.0.0.2 (its trusted address).
    trunk_settings proxied = gateway("10", "proxied");
    proxied.outbound_proxy = str("sip:127.0.0.2:5060");
    set_up(proxied, true);
    // 11: extra addresses, a /24 block.
    trunk_settings block = gateway("11", "block");
    block.aadr = str("127.0.9.0/24");
    set_up(block, true);
    // 12: disabled, at 127.0.0.3; 13: outbound only, at 127.0.0.4.
    trunk_settings off = gateway("12", "off");
    off.aadr = str("127.0.0.3");
    off.dis = str("true");
    set_up(off, false);
    trunk_settings out = gateway("13", "out");
    out.aadr = str("127.0.0.4");
    out.dir = str("o");
    set_up(out, true);
    // 14: known by its domain names only.
    trunk_settings named = gateway("14", "named");
    named.domain_names = {str("trunk.example")};
    set_up(named, false);
    // 15 and 16 behind one proxy at 127.0.0.5:5060: 15 registers as 4711
    // (its REGISTER goes unanswered), 16 serves the domain pbx.example.
    trunk_settings user = gateway("15", "user");
    user.type = str("register");
    user.outbound_proxy = str("sip:127.0.0.5:5060");
    user.reg_account = str("4711");
    set_up(user, true);
    trunk_settings domain = gateway("16", "domain");
    domain.outbound_proxy = str("sip:127.0.0.5:5060");
    domain.domain_names = {str("pbx.example")};
    set_up(domain, true);
    const std::string line = line_of("10");
    ASSERT_EQ(line.size(), 8u);

    const invite_case cases[] = {
        {"the trunk's line token", "127.0.0.7", "sip:100@127.0.0.1;line=" + line,
         "Identify trunk (line match) proxied (10)", true},
        {"an unknown line ends the search even from a trunk's address", "127.0.0.2",
         "sip:100@127.0.0.1;line=00000000", "Trunk with line 00000000 was not found on this system.", false},
        {"the outbound proxy's address", "127.0.0.2", "sip:100@127.0.0.1",
         "Identify trunk (IP address match) proxied (10)", true},
        {"inside the /24 block", "127.0.9.200", "sip:100@127.0.0.1", "Identify trunk (IP address match) block (11)",
         true},
        {"outside the block", "127.0.10.1", "sip:100@127.0.0.1", "Could not find a trunk (7 trunks)", false},
        {"a disabled trunk is not scanned", "127.0.0.3", "sip:100@127.0.0.1", "Could not find a trunk (7 trunks)",
         false},
        {"an outbound-only trunk is not scanned", "127.0.0.4", "sip:100@127.0.0.1",
         "Could not find a trunk (7 trunks)", false},
        {"address and user beat address, port and domain", "127.0.0.5:5060", "sip:4711@pbx.example",
         "Identify trunk (IP address and user match) user (15)", true},
        {"the domain name alone", "127.0.0.8", "sip:100@trunk.example",
         "Identify trunk (domain name match) named (14)", true},
    };
    for (const invite_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = send_invite(c.source, c.request_uri);
        EXPECT_NE(log.find(c.expected), std::string::npos) << log;
        if (!c.found) {
            EXPECT_EQ(log.find("Identify trunk ("), std::string::npos) << log;
        }
    }
}

// Every discovery run reports the trunk's addresses to the access filter
// again; the filter adds or updates, so each address keeps one entry.
TEST_F(trunk_identification_interop, repeated_discovery_keeps_one_filter_entry_per_address) {
    trunk_settings proxied = gateway("10", "proxied");
    proxied.outbound_proxy = str("sip:127.0.0.2:5060");
    trunk_settings block = gateway("11", "block");
    block.aadr = str("127.0.9.0/24");
    auto count = [](const std::string& text, const char* needle) {
        int n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    };
    std::string first;
    for (int run = 0; run < 3; ++run) {
        set_up(proxied, true);
        set_up(block, true);
        for (int i = 0; i < 20; ++i) serve_pass();
        const std::string entries(ipfilter_entries_json().view());
        if (run == 0) {
            first = entries;
            EXPECT_GE(count(entries, "127.0.0.2"), 1) << entries;
            EXPECT_GE(count(entries, "127.0.9.0"), 1) << entries;
        } else {
            EXPECT_EQ(count(entries, "127.0.0.2"), count(first, "127.0.0.2")) << entries;
            EXPECT_EQ(count(entries, "127.0.9.0"), count(first, "127.0.9.0")) << entries;
        }
    }
}
