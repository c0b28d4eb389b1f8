// Admission of new INVITEs and the hand-off of a dialog's requests to its
// call port, against a table of fake ports: the refusals and their order,
// the outbound proxy of a NATed caller, ICE restarts of browser calls, and
// the release of a port after BYE or the ACK of a failed INVITE.
#include "sip/call_admission.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/server_threads.h"
#include "core/named_mutex.h"
#include "registrar_control_stand_in.h"
#include "sip/inbound_processing.h"
#include "sip/invite_guards.h"
#include "sip/pending_packets.h"
#include "system/ipfilter.h"

namespace {

// What the fakes know of one port. Cases set final_status and webrtc for the code under test to
// read; the fakes record the rest. `handed` collects the method of each request given to the port,
// each followed by a blank.
struct fake_port {
    std::string trunk, proxy, handed;
    port_ice_texts ice;
    int32_t final_status = 0;
    bool webrtc = false;
    int restarts = 0;
    bool erased = false;
};

// Indexing creates a missing entry, so a case can prepare port 2 or 3 directly without having an
// INVITE admitted first.
std::map<int32_t, fake_port>& fake_ports() {
    static std::map<int32_t, fake_port> p;
    return p;
}
// The payloads of the hangup control messages, in the order the handler received them.
std::vector<msg_fields>& hangups() {
    static std::vector<msg_fields> h;
    return h;
}
// How many more ports allocate_port hands out before it reports that none is free.
int32_t& free_ports() {
    static int32_t n = 0;
    return n;
}

std::string reg_text_of(const str& s) { return std::string(s.view()); }

// Clears the records and replaces both service tables as a whole, so a case may call it again to
// start afresh. Services not named here keep the default of an empty table.
void install_fake_ports() {
    fake_ports().clear();
    hangups().clear();
    free_ports() = 4;
    call_port_services& c = call_port_services_to_install();
    c = call_port_services{};
    // Indices start at 1 and follow the size of the table, so the first two admitted INVITEs of a
    // case get ports 1 and 2. The entry is created at once, because without it the next call would
    // return the same index. -1 means no port is free.
    c.allocate_port = [](const str&, const str&) -> int32_t {
        if (free_ports() == 0) return -1;
        --free_ports();
        int32_t index = static_cast<int32_t>(fake_ports().size()) + 1;
        fake_ports()[index];
        return index;
    };
    c.prepare_incoming = [](int32_t i, const sip_message&, const str& trunk) {
        fake_ports()[i].trunk = std::string(trunk.view());
    };
    c.set_outbound_proxy = [](int32_t i, const str& uri) { fake_ports()[i].proxy = std::string(uri.view()); };
    c.process_request = [](int32_t i, sip_message& m) { fake_ports()[i].handed += std::string(m.method.view()) + " "; };
    c.final_invite_status = [](int32_t i) { return fake_ports()[i].final_status; };
    c.is_webrtc = [](int32_t i) { return fake_ports()[i].webrtc; };
    c.ice_restart = [](int32_t i) { ++fake_ports()[i].restarts; };
    sip_inbound_services& s = sip_inbound_services_to_install();
    s = sip_inbound_services{};
    s.port_ice = [](int32_t i) { return fake_ports()[i].ice; };
    s.set_port_ice = [](int32_t i, const port_ice_texts& t) { fake_ports()[i].ice = t; };
    s.erase_port = [](int32_t i) { fake_ports()[i].erased = true; };
    s.vq_session_report = [](int32_t) { return str("VQ"); };
    // Hangups are observed through the control message and not through a service, so cases run
    // registrar_control::pump() before they look at hangups().
    set_ctrl_message_handler(ctrl_message::ctrl_on_hangup, [](const str& p) { hangups().push_back(msg_fields(p)); });
}

// `to_tag` is pasted in with its own ";tag=", and an empty `contact` leaves the header out
// altogether. Two cases edit the result, relying on the text starting with INVITE and on the exact
// "Content-Length: 0".
std::string invite_text(const char* call_id, const char* to_tag = "", const char* contact = "<sip:a@192.0.2.5>",
                        const char* via = "SIP/2.0/UDP 192.0.2.5;branch=z9hG4bK-i") {
    std::string t = std::string("INVITE sip:200@pbx.example SIP/2.0\r\nVia: ") + via +
                    "\r\nFrom: <sip:a@pbx.example>;tag=ft\r\nTo: <sip:200@pbx.example>" + to_tag +
                    "\r\nCall-ID: " + call_id + "\r\nCSeq: 1 INVITE\r\n";
    if (*contact) t += std::string("Contact: ") + contact + "\r\n";
    return t + "Content-Length: 0\r\n\r\n";
}

// Adds what the text alone cannot carry: the transport, the source and the connection. The source
// agrees with the default Via, so the caller does not look NATed unless a case changes one of
// them.
sip_message parsed(const std::string& text, transport_kind transport = transport_kind::udp) {
    sip_message m = sip_message::parse_text(str(text.c_str()));
    m.transport = transport;
    m.source = ip_adr::from_bytes(parse_ip_address(str("192.0.2.5")), 5060);
    m.connection = str("udp:1");
    m.to().set_tag(str("L1"));  // as inbound processing tags an initial request
    return m;
}

// Cases call the admission code directly and read its answers from the packets that
// registrar_control collects.
class call_admission_test : public testing::Test {
protected:
    // The clock moves only when a case advances it, so all INVITEs of a case fall into the same
    // second until then. The rate guard is reset because its counts would otherwise carry over
    // from an earlier case.
    void SetUp() override {
        use_hand_clock();
        registrar_control::install();
        install_fake_ports();
        reset_invite_rate_guard();
        set_server_setting("max_udp_invite", "10");
        set_server_setting("performance_limit", "50");
        // Held for the whole case and released in TearDown under the same name.
        srv_run_mutex.lock("call_admission_test", 1);
    }
    void TearDown() override {
        // The answers the cases sent would go on being repeated into the next suite's cases.
        clear_pending_packets();
        srv_run_mutex.unlock("call_admission_test", 1);
        // Empty tables take the fakes out again, including a find_trunk that a case installed.
        call_port_services_to_install() = call_port_services{};
        sip_inbound_services_to_install() = sip_inbound_services{};
    }
    registrar_control& control() { return registrar_control::get(); }
    // The status of the answer, 0 when the INVITE was admitted.
    int32_t admit(sip_message m) {
        // The pump has to run before the packets are counted, or the answer might not be there
        // yet. -1 stands for a refusal that sent no answer, so it cannot be mistaken for an
        // admission.
        size_t before = control().packets.size();
        bool refused = admit_invite(m, str());
        registrar_control::pump();
        if (!refused) return 0;
        return control().packets.size() > before ? control().last_packet().status : -1;
    }
};

}  // namespace

// An overload is answered 503 with Retry-After (RFC 3261 21.5.4), never
// 501, which would tell the caller not to try again.
void expect_overload(const sip_message& answer, const char* retry_after) {
    // The status itself is checked by the caller. A missing Retry-After reads as empty text and
    // fails the comparison.
    EXPECT_EQ(reg_text_of(answer.reason), "Service Unavailable");
    EXPECT_EQ(reg_text_of(answer.get_header(str("Retry-After"), str())), retry_after);
}

// Changes only the source; the Via and Contact keep naming 192.0.2.5. The cases use it to spread
// INVITEs over several addresses.
sip_message from_source(sip_message m, const char* address) {
    m.source = ip_adr::from_bytes(parse_ip_address(str(address)), 5060);
    return m;
}

TEST_F(call_admission_test, refusals_in_their_order) {
    log_capture log(log_category::sip, 3);
    EXPECT_EQ(admit(parsed(invite_text("c0", "", ""))), 400) << "no Contact";
    EXPECT_EQ(admit(parsed(invite_text("c1", ";tag=theirs"))), 481) << "a dialog no port holds";
    EXPECT_EQ(reg_text_of(control().last_packet().reason), "Call/Transaction Does Not Exist");
    // Takes all four ports that install_fake_ports() provides, so that the next INVITE finds none.
    // The sources vary throughout this case because a single address may have only 6 INVITEs in
    // the second.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(admit(from_source(parsed(invite_text(("c" + std::to_string(i + 2)).c_str())), "192.0.2.6")), 0);
    EXPECT_EQ(admit(from_source(parsed(invite_text("c9")), "192.0.2.7")), 503) << "no call port free";
    expect_overload(control().last_packet(), "5");
    EXPECT_NE(log.text().find("No call ports: Not accepting more calls"), std::string::npos);
    // The 481 and the port refusal counted for the rate: 6 so far (400 is
    // refused before the guard); five more from other sources fill the
    // eleven.
    free_ports() = 100;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(admit(from_source(parsed(invite_text("d")), "192.0.2.8")), 0) << i;
    EXPECT_EQ(admit(from_source(parsed(invite_text("e")), "192.0.2.9")), 503) << "the twelfth within the second";
    expect_overload(control().last_packet(), "1");
    EXPECT_NE(log.text().find("DoS protection: Not accepting more calls"), std::string::npos);
    // A new second empties the rate, which would otherwise refuse this INVITE before the media
    // load is looked at.
    advance_clock_s(1);
    set_media_load(5100);
    EXPECT_EQ(admit(parsed(invite_text("f"))), 503) << "the media load";
    expect_overload(control().last_packet(), "5");
    EXPECT_NE(log.text().find("CPU limit: Not accepting more calls"), std::string::npos);
    // The load outlives the case, so it is put back for the ones that follow.
    set_media_load(0);
}

// One address floods with a new port for every INVITE: its own share runs
// out first, so another address still calls, and a source that the access
// filter lists (a registered phone) calls even when the unlisted sources
// have used up the rate.
TEST_F(call_admission_test, a_flooding_address_is_refused_before_the_others) {
    // With ports in plenty, a 503 in this case can come only from the rate guard.
    free_ports() = 100;
    ipfilter_reset_for_test();
    int admitted = 0;
    for (int i = 0; i < 20; ++i) {
        sip_message m = from_source(parsed(invite_text(("flood" + std::to_string(i)).c_str())), "198.51.100.14");
        // The port differs each time, so a share counted by address and port would never run out.
        m.source.port = static_cast<int32_t>(40000 + i);
        if (admit(m) == 0) ++admitted;
    }
    // With max_udp_invite at 10 that is 10 / 2 + 1 = 6; the other 14 are refused.
    EXPECT_EQ(admitted, 6) << "N / 2 + 1 of the flooding address";
    expect_overload(control().last_packet(), "1");
    // 6 + 5 = 11 uses up the common rate. That all five get in also shows that the 14 refused
    // INVITEs did not count towards it.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(admit(from_source(parsed(invite_text("other")), "198.51.100.20")), 0) << i;
    EXPECT_EQ(admit(from_source(parsed(invite_text("third")), "198.51.100.21")), 503) << "the unlisted share is used";
    ipfilter_add_address(ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 5062), 48, true,
                         ipfilter_transport::sip_udp, 0, str());
    // Address and port both repeat the entry just added to the filter.
    sip_message phone = from_source(parsed(invite_text("phone")), "127.0.0.1");
    phone.source.port = 5062;
    EXPECT_EQ(admit(phone), 0) << "a listed source";
    // No filter entry exists for this address; the authenticated mark is what sets it apart from
    // the refused ones.
    sip_message tls = from_source(parsed(invite_text("tls"), transport_kind::tls), "198.51.100.30");
    tls.authenticated = true;
    EXPECT_EQ(admit(tls), 0) << "a source its transport vouches for";
    // A trunk counts by its address, not by what its headers claim.
    sip_inbound_services_to_install().find_trunk = [](const sip_message& m, bool strict) {
        bool by_address = m.source.port == 5080;
        // A strict lookup finds the trunk only by its source, for which port 5080 stands here; a
        // lenient one finds it for every message. The last INVITE of the case would therefore get
        // in if the guard asked leniently.
        return by_address || !strict ? str("carrier") : str();
    };
    sip_message trunk = from_source(parsed(invite_text("trunk")), "198.51.100.40");
    trunk.source.port = 5080;
    EXPECT_EQ(admit(trunk), 0) << "a trunk's address";
    EXPECT_EQ(admit(from_source(parsed(invite_text("claims")), "198.51.100.41")), 503) << "a trunk by its headers";
}

TEST_F(call_admission_test, a_nated_udp_caller_gets_its_source_as_outbound_proxy) {
    sip_message m = parsed(invite_text("n1", "", "<sip:a@10.0.0.5>", "SIP/2.0/UDP 10.0.0.5;branch=z9hG4bK-n"));
    m.source = ip_adr::from_bytes(parse_ip_address(str("203.0.113.9")), 40001);
    m.received = str("203.0.113.9");
    EXPECT_EQ(admit(m), 0);
    EXPECT_EQ(fake_ports()[1].proxy, "sip:203.0.113.9:40001;transport=udp");
    EXPECT_EQ(admit(parsed(invite_text("n2"))), 0);
    EXPECT_EQ(fake_ports()[2].proxy, "") << "a caller whose Via matched its source";
}

TEST_F(call_admission_test, bye_and_the_ack_of_a_failed_invite_release_the_port) {
    // BYE releases the port; ACK does so only when the INVITE ended in a failure. The INFO row
    // shows that a failed status alone is not enough.
    struct release_case {
        const char* method;
        int32_t final_status;
        bool released;
    };
    const release_case cases[] = {{"BYE", 200, true}, {"ACK", 486, true}, {"ACK", 200, false}, {"INFO", 486, false}};
    for (const release_case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.final_status));
        // Each row starts with clean records, or the erased mark and the hangup of the row before
        // would still be there.
        install_fake_ports();
        fake_ports()[3].final_status = c.final_status;
        std::string text = invite_text("r1", ";tag=L3");
        // Swaps the six letters of INVITE at the start of the request line.
        text.replace(0, 6, c.method);
        sip_message m = parsed(text);
        m.port_index = 3;
        forward_to_call_port(m);
        registrar_control::pump();
        // The port gets the request in every row, also when it is released afterwards or not at
        // all.
        EXPECT_EQ(fake_ports()[3].handed, std::string(c.method) + " ");
        EXPECT_EQ(fake_ports()[3].erased, c.released);
        // ASSERT and not EXPECT, because hangups()[0] is read next.
        ASSERT_EQ(hangups().size(), c.released ? 1u : 0u);
        if (c.released) {
            EXPECT_EQ(reg_text_of(hangups()[0].text(msg_tag::reason_word)), "reject");
        }
    }
}

TEST_F(call_admission_test, new_ice_credentials_restart_a_browser_call) {
    fake_ports()[2].webrtc = true;
    auto reinvite = [](const char* ufrag) {
        std::string sdp = std::string("v=0\r\no=- 1 1 IN IP4 192.0.2.5\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\n") +
                          "m=audio 4000 UDP/TLS/RTP/SAVPF 0\r\na=ice-ufrag:" + ufrag + "\r\na=ice-pwd:pw\r\n";
        std::string text = invite_text("w1", ";tag=L2");
        // 17 is the length of "Content-Length: 0". The new headers take its place ahead of the
        // blank line, so the SDP can simply be appended at the end.
        text.replace(text.find("Content-Length: 0"), 17,
                     "Local-Ice-Ufrag: lu\r\nLocal-Ice-Pwd: lp\r\nContent-Type: application/sdp\r\nContent-Length: " +
                         std::to_string(sdp.size()));
        text += sdp;
        sip_message m = parsed(text);
        m.port_index = 2;
        forward_to_call_port(m);
    };
    // The port holds no ICE texts yet, so the first credentials already count as new.
    reinvite("u1");
    EXPECT_EQ(fake_ports()[2].restarts, 1);
    EXPECT_EQ(reg_text_of(fake_ports()[2].ice.remote_ufrag), "u1");
    EXPECT_EQ(reg_text_of(fake_ports()[2].ice.local_pwd), "lp");
    reinvite("u1");
    EXPECT_EQ(fake_ports()[2].restarts, 1) << "the same values again";
    // Only the ufrag differs, the password stays "pw"; that alone is enough for a restart.
    reinvite("u2");
    EXPECT_EQ(fake_ports()[2].restarts, 2);
}
