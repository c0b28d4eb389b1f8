// The requests of a taken-up dialog on a call port: the INVITE by the state
// the control half set (nothing while ringing, the answer, renegotiation
// with hold and resume, the failure status), CANCEL before and after the
// answer, BYE with the missing-media notice (hand clock), PRACK, UPDATE
// with and without an offer, NOTIFY and OPTIONS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/ctrl_messages.h"
#include "core/clock.h"
#include "sdp_port_fixture.h"
#include "tests/hand_clock.h"

namespace {

const char* const phone_sdp =
    "v=0\r\no=- 1 1 IN IP4 10.0.0.5\r\ns=-\r\nc=IN IP4 10.0.0.5\r\nt=0 0\r\n"
    "m=audio 4000 RTP/AVP 0 8 101\r\na=rtpmap:101 telephone-event/8000\r\n";

// A request of the far end in the dialog, with an SDP body when given.
sip_message far_request(const char* method, uint32_t cseq, const std::string& extra = "",
                        const std::string& sdp = "") {
    std::string text = std::string(method) +
                       " sip:alice@pbx.test SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.5;branch=z9hG4bK" + std::to_string(cseq) +
                       "\r\nFrom: <sip:bob@far.test>;tag=far\r\nTo: <sip:alice@pbx.test>;tag=ours\r\n"
                       "Call-ID: dialog@test\r\nCSeq: " + std::to_string(cseq) + " " + method + "\r\n" + extra;
    if (!sdp.empty()) text += "Content-Type: application/sdp\r\n";
    text += "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    return sip_message::parse_text(str(text.c_str()));
}

std::string sdp_with(const char* direction) { return std::string(phone_sdp) + direction; }

// Reports of one kind among those posted since the last take.
std::vector<std::string> reports_of(ctrl_message kind) {
    std::vector<std::string> out;
    for (const auto& [type, payload] : take_reports())
        if (type == static_cast<int>(kind)) out.push_back(payload);
    return out;
}

struct in_dialog : sdp_port_test {
    call_port* port = nullptr;
    void SetUp() override {
        sdp_port_test::SetUp();
        server_setting("timeout_hold", "5");
        server_setting("timeout_connected", "120");
        port = &new_port("dialog@test");
        port->local_party = name_addr(str("<sip:alice@pbx.test>;tag=ours"));
        port->remote_party = name_addr(str("<sip:bob@far.test>;tag=far"));
        port->preferred_codecs = {codec_pcmu, codec_te8000};
        port->is_incoming = true;
        port->invite_received = far_request("INVITE", 1, "", phone_sdp);
        port->process_sdp(port->invite_received->bodies()[0].sdp[0], false);
        sent().clear();
        take_reports();
    }
    // The call answered as the replayed first INVITE answers it.
    void answer() {
        port->call_state = 200;
        port->call_state_reason = "Ok";
        port->process_reinvite(*port->invite_received);
        sent().clear();
        take_reports();
    }
    // A re-INVITE of the far end with this SDP, taken as the dialog code
    // takes it before the handler runs.
    void reinvite(const std::string& sdp, uint32_t cseq) {
        port->invite_received = far_request("INVITE", cseq, "", sdp);
        port->process_sdp(port->invite_received->bodies()[0].sdp[0], false);
        port->process_reinvite(*port->invite_received);
    }
};

}  // namespace

// While ringing nothing answers the INVITE; the first INVITE in 200 gets
// the answer and the answer time; every INVITE marks the final response.
TEST_F(in_dialog, invite_by_state) {
    port->call_state = 180;
    port->process_reinvite(*port->invite_received);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(port->final_response_done);
    port->final_response_done = false;
    port->call_state = 200;
    port->call_state_reason = "Ok";
    port->process_reinvite(*port->invite_received);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].status, 200);
    ASSERT_EQ(sent()[0].bodies().size(), 1u);
    EXPECT_EQ(formats_of(sent()[0].bodies()[0].sdp[0].media[0]), "0 101");
    EXPECT_NE(port->answer_time, 0u);
    EXPECT_EQ(port->codec, codec_pcmu);

    // A failed call answers a later INVITE with its status.
    port->call_state = 486;
    port->call_state_reason = "Busy Here";
    sent().clear();
    port->invite_received = far_request("INVITE", 2);
    port->process_reinvite(*port->invite_received);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].status, 486);
}

// Hold: sendonly from the far end is reported, answered recvonly, and the
// media time-out becomes timeout_hold (at least 10 s).  Resume: a call with
// SRTP starts a new stream (SSRC, sequence) and the time-out is
// timeout_connected again.
TEST_F(in_dialog, hold_and_resume) {
    answer();
    std::string version(port->local_sdp.session_version.view());
    reinvite(sdp_with("a=sendonly\r\n"), 2);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].status, 200);
    EXPECT_EQ(std::string(sent()[0].bodies()[0].sdp[0].audio_direction().view()), "recvonly");
    EXPECT_NE(std::string(port->local_sdp.session_version.view()), version) << "a changed SDP gets a new version";
    EXPECT_TRUE(port->remote_hold);
    EXPECT_EQ(port->rtp_timeout, 10u);
    auto held = reports_of(ctrl_message::ctrl_on_hold);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_NE(held[0].find("sendonly"), std::string::npos);

    // Keys of both directions, as SDES offers give them.
    port->srtp_tx_key = str("0123456789abcdefghijklmnopqrst");
    port->srtp_rx_key = str("abcdefghijklmnopqrst0123456789");
    std::string key(port->srtp_tx_key.view()), ssrc(port->ssrc.view());
    sent().clear();
    reinvite(sdp_with("a=sendrecv\r\n"), 3);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_FALSE(port->remote_hold);
    EXPECT_NE(std::string(port->srtp_tx_key.view()), key) << "a held SRTP call gets a new key";
    EXPECT_NE(std::string(port->ssrc.view()), ssrc);
    EXPECT_GE(port->tx_seq, 0x4000);
    EXPECT_LE(port->tx_seq, 0xBFFF);
    EXPECT_EQ(port->rtp_timeout, 120u);
    EXPECT_FALSE(port->encoder_ready);
}

// A browser's call keeps the key of its DTLS handshake and its stream after
// a hold: the browser decrypts with that key only, and gets no new one.
TEST_F(in_dialog, a_webrtc_call_keeps_its_key_and_stream_after_a_hold) {
    answer();
    port->is_webrtc = true;
    reinvite(sdp_with("a=sendonly\r\n"), 2);
    ASSERT_TRUE(port->remote_hold);
    port->srtp_tx_key = str("0123456789abcdefghijklmnopqrst");
    port->srtp_rx_key = str("abcdefghijklmnopqrst0123456789");
    std::string key(port->srtp_tx_key.view()), ssrc(port->ssrc.view());
    uint32_t seq = port->tx_seq;
    sent().clear();
    reinvite(sdp_with("a=sendrecv\r\n"), 3);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_FALSE(port->remote_hold);
    EXPECT_EQ(std::string(port->srtp_tx_key.view()), key);
    EXPECT_EQ(std::string(port->ssrc.view()), ssrc);
    EXPECT_EQ(port->tx_seq, seq);
    EXPECT_EQ(port->rtp_timeout, 120u);
}

// A port that relays its far end's SDP only sets the hold time-out.
TEST_F(in_dialog, relaying_port_only_sets_timeout) {
    answer();
    port->sdp_relay = 2;
    port->invite_received = far_request("INVITE", 2, "", phone_sdp);
    port->process_reinvite(*port->invite_received);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(port->rtp_timeout, 10u);
}

// CANCEL before the answer: 200, 487 to the INVITE, state 487, "cancel"
// reported.  After the answer: 200 and BYE.
TEST_F(in_dialog, cancel) {
    for (bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "after answer" : "before answer");
        if (answered) answer();
        port->set_initial_route({name_addr(str("<sip:bob@10.0.0.5>"))}, str(), str());
        port->route_set[str("far")] = port->route_set[str()];
        sip_message cancel = far_request("CANCEL", 1);
        port->request_received = cancel;
        sent().clear();
        take_reports();
        port->process_cancel(cancel);
        ASSERT_GE(sent().size(), 2u);
        EXPECT_EQ(sent()[0].status, 200);
        EXPECT_EQ(std::string(sent()[0].reason.view()), "Ok");
        if (answered) {
            EXPECT_EQ(std::string(sent()[1].method.view()), "BYE");
        } else {
            EXPECT_EQ(sent()[1].status, 487);
            EXPECT_EQ(std::string(sent()[1].reason.view()), "Request Terminated");
            EXPECT_EQ(port->call_state, 487);
        }
        auto hangups = reports_of(ctrl_message::ctrl_on_hangup);
        ASSERT_EQ(hangups.size(), 1u);
        EXPECT_NE(hangups[0].find("cancel"), std::string::npos);
    }
}

// BYE: 200 with the User-Agent, "bye" reported with the disconnect reason
// AN; when the other leg last received media more than 5 s (and less than
// 300 s) ago, the administrators get the missing-media notice.
TEST_F(in_dialog, bye_and_missing_media_notice) {
    struct bye_case {
        int64_t silent_ms;
        bool notice;
        const char* duration;
    };
    for (bye_case c : {bye_case{6000, true, "6.0 s"}, bye_case{2000, false, ""}, bye_case{300000, false, ""},
                       bye_case{7350, true, "7.3 s"}}) {
        SCOPED_TRACE(c.silent_ms);
        call_port& other = new_port("other-leg@test");
        connect(*port, other);
        port->media_seen = true;
        hand_clock_ns += s_to_ns(400);
        other.last_rx_time = clock_ns() - static_cast<uint64_t>(ms_to_ns(c.silent_ms));
        sent().clear();
        take_reports();
        sip_message bye = far_request("BYE", 5);
        port->process_bye(bye);
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_EQ(sent()[0].status, 200);
        EXPECT_FALSE(sent()[0].get_header(str("User-Agent"), str()).empty());
        EXPECT_EQ(std::string(port->disconnect_reason.view()), "AN");
        auto reports = take_reports();
        std::string notice;
        int hangups = 0;
        for (const auto& [type, payload] : reports) {
            if (type == static_cast<int>(ctrl_message::soap_admin_email)) notice = payload;
            if (type == static_cast<int>(ctrl_message::ctrl_on_hangup)) ++hangups;
        }
        EXPECT_EQ(hangups, 1);
        EXPECT_EQ(!notice.empty(), c.notice);
        if (c.notice) {
            EXPECT_NE(notice.find(std::string("did not receive media for ") + c.duration), std::string::npos);
            EXPECT_NE(notice.find("email_bye_no_media"), std::string::npos);
            EXPECT_NE(notice.find("The call leg that disconectecd the call:"), std::string::npos);
        }
        port->peers.clear();
        erase_call_port(other.index);
    }
}

// PRACK and the other requests get 200 "Ok"; UPDATE answers an offer with
// our SDP and otherwise leaves it alone.
TEST_F(in_dialog, prack_update_notify_options) {
    answer();
    for (const char* method : {"PRACK", "NOTIFY", "OPTIONS"}) {
        SCOPED_TRACE(method);
        sip_message request = far_request(method, 7, std::string(method) == "PRACK" ? "RAck: 1 314 INVITE\r\n" : "");
        port->request_received = request;
        sent().clear();
        if (std::string(method) == "PRACK") port->process_prack(request);
        if (std::string(method) == "NOTIFY") port->process_notify(request);
        if (std::string(method) == "OPTIONS") port->process_options(request);
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_EQ(sent()[0].status, 200);
        EXPECT_EQ(std::string(sent()[0].reason.view()), "Ok");
    }

    std::string before(port->local_sdp.print(true).view());
    sip_message bare = far_request("UPDATE", 8);
    port->request_received = bare;
    sent().clear();
    port->process_update(bare);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].status, 200);
    EXPECT_TRUE(sent()[0].bodies().empty());
    EXPECT_EQ(std::string(port->local_sdp.print(true).view()), before);
    EXPECT_TRUE(port->request_received->method.empty());

    sip_message offer = far_request("UPDATE", 9, "", "v=0\r\no=- 1 2 IN IP4 10.0.0.5\r\ns=-\r\nc=IN IP4 10.0.0.5\r\n"
                                                     "t=0 0\r\nm=audio 4000 RTP/AVP 8 0\r\n");
    port->process_sdp(offer.bodies()[0].sdp[0], false);
    port->preferred_codecs = {codec_pcma, codec_pcmu};
    port->request_received = offer;
    sent().clear();
    port->process_update(offer);
    ASSERT_EQ(sent().size(), 1u);
    ASSERT_EQ(sent()[0].bodies().size(), 1u);
    EXPECT_EQ(formats_of(sent()[0].bodies()[0].sdp[0].media[0]), "8 0");
    EXPECT_EQ(std::string(sent()[0].bodies()[0].sdp[0].role.view()), "answer");
    EXPECT_EQ(port->sdp_state, 5u);
    EXPECT_EQ(port->codec, codec_pcma);
}
