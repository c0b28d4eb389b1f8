// The voice-quality session report of a call port: whole reports for an
// unanswered incoming call and an answered outgoing one, the x-SIPmetrics
// and x-SIPterm words, the SessionDesc line and the metrics sections.
#include "media/vq_report.h"

#include <gtest/gtest.h>

#include <string>

#include "channel/server_settings.h"
#include "core/named_mutex.h"
#include "core/time_zone.h"
#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "media/voice_quality.h"
#include "sip/server_identity.h"
#include "tests/hand_clock.h"

namespace {

// A VoIP metrics block (RFC 3611 4.7, 36 bytes): loss 10/256, discard
// 0, round trip 120 ms, MOS-LQ and MOS-CQ as given, RERL 127 (none).
str vq_metrics_block(int mos_lq, int mos_cq) {
    str b(static_cast<unsigned char>(0), 36);
    b.set_at(0, 7);
    b.set_at(3, 8);
    b.set_at(8, 10);
    b.set_at(17, 120);
    b.set_at(22, 127);
    b.set_at(26, static_cast<uint8_t>(mos_lq));
    b.set_at(27, static_cast<uint8_t>(mos_cq));
    return b;
}

class vq_report : public ::testing::Test {
protected:
    void SetUp() override {
        srv_run_mutex.lock("vq_report_test", 1);
        reset_server_settings_for_test();  // the packet size an earlier case of the process sent
        register_codecs();
        port.index = 5;
        port.prepare_dialog("vq-call@example.org");
        port.local_party.assign("<sip:100@example.org>;tag=ours");
        port.remote_party.assign("\"Far\" <sip:200@example.com>;tag=theirs");
    }
    void TearDown() override { srv_run_mutex.unlock("vq_report_test", 1); }

    std::string report() const { return std::string(port.vq_session_report().view()); }

    call_port port;
};

// An unanswered incoming call that the caller cancels: no Timestamps, no
// x-SIPmetrics, SDC=OK alone, no RemoteMetrics.
TEST_F(vq_report, cancelled_incoming_call) {
    port.is_incoming = true;
    EXPECT_EQ(report(),
              "VQSessionReport: CallTerm\r\nLocalMetrics:\r\n"
              "CallID:vq-call@example.org\r\n"
              "FromID:\"Far\" <sip:200@example.com>;tag=theirs\r\n"
              "ToID:<sip:100@example.org>;tag=ours\r\n"
              "x-UserAgent:" +
                  std::string(server_identity().view()) +
                  "\r\n"
                  "x-SIPterm:SDC=OK\r\n");
    EXPECT_TRUE(port.vq_sip_metrics().empty());
}

// An outgoing trunk call: the first 180 after 3.2 s, failed-access count
// 0, hung up by the far end; PCMU at 20 ms; both metrics sections.
TEST_F(vq_report, answered_outgoing_call) {
    use_hand_clock();
    hand_wall_ms = 1767225665000;  // 2026-01-01 00:01:05 UTC
    port.is_incoming = false;
    port.answer_time = hand_clock_ns.load() - 65000000000ull;
    port.setup_result = "RG";
    port.setup_delay_ms = 3200;
    port.setup_fail_count = 0;
    port.disconnect_reason = "AN";
    add_payload_mapping(port.payload_maps, 0, codec_pcmu);
    port.codec = codec_pcmu;
    port.ptime = 20;
    port.tx_payload_size = 160;
    port.rtp_learned_adr = ip_adr::from_bytes(str("\x7f\x00\x00\x01", 4), 40002);
    port.ssrc = str("\x0a\xbc\xde\xf0", 4);
    port.remote_ssrc = str("\x12\x34\x56\x78", 4);
    port.user_agent = "FarPhone/1.0";
    str local_block = vq_metrics_block(41, 40);
    str remote_block = vq_metrics_block(127, 127);
    port.rtcp_sr_state.local_voip_metrics = local_block;
    port.rtcp_sr_state.remote_voip_metrics = remote_block;
    port.rtcp_sr_state.remote_jitter = 33;

    std::string r = report();
    local_time gmt = get_localtime3(1767225665, str());
    std::string times = gmt.year == 0 ? "Timestamps:START=0000-00-00T00:00:00Z STOP=0000-00-00T00:00:00Z\r\n"
                                      : "Timestamps:START=2026-01-01T00:00:00Z STOP=2026-01-01T00:01:05Z\r\n";
    std::string local_metrics(voip_metrics_text(local_block, port.quality.jitter_ms()).view());
    std::string remote_metrics(voip_metrics_text(remote_block, 33).view());
    EXPECT_EQ(remote_metrics.find("QualityEst"), std::string::npos) << "MOS-LQ 127: no estimate";
    EXPECT_NE(local_metrics.find("QualityEst:MOSLQ=4.1 MOSCQ=4.0\r\n"), std::string::npos) << local_metrics;
    EXPECT_NE(remote_metrics.find("IAJ=33\r\n"), std::string::npos) << remote_metrics;
    EXPECT_EQ(r, "VQSessionReport: CallTerm\r\nLocalMetrics:\r\n" + times +
                     "CallID:vq-call@example.org\r\n"
                     "FromID:\"Far\" <sip:200@example.com>;tag=theirs\r\n"
                     "ToID:<sip:100@example.org>;tag=ours\r\n"
                     "SessionDesc:PT=0 PD=PCMU SR=8000 FD=20 FO=160 FPP=1 PPS=50 PLC=3\r\n"
                     "LocalAddr:IP=127.0.0.1 PORT=0 SSRC=0x0abcdef0\r\n"
                     "RemoteAddr:IP=127.0.0.1 PORT=40002 SSRC=0x12345678\r\n"
                     "x-UserAgent:" +
                     std::string(server_identity().view()) +
                     "\r\n"
                     "x-SIPmetrics:SVA=RG SRD=3200 SFC=0\r\n"
                     "x-SIPterm:SDC=OK SDR=AN\r\n" +
                     local_metrics + "RemoteMetrics:\r\n" + remote_metrics + "x-UserAgent:FarPhone/1.0\r\n");
    EXPECT_EQ(port.vq_session_report(), port.vq_session_report()) << "building it changes nothing";
    hand_wall_ms = 0;
}

struct term_case {
    const char* cause;
    int32_t disconnect_delay_ms;
    const char* reason;
    const char* expected;
};

TEST_F(vq_report, sip_term_words) {
    const term_case cases[] = {
        {"nomedia", -1, "", "SDC=NM"},
        {"oneway", -1, "", "SDC=AM"},
        {"duration", -1, "OR", "SDC=CO SDR=OR"},
        {"busy", 120, "OR", "SDC=OK SDD=120 SDR=OR"},
        {"", 0, "", "SDC=OK SDD=0"},
    };
    for (const term_case& c : cases) {
        port.hangup_cause = c.cause;
        port.disconnect_delay_ms = c.disconnect_delay_ms;
        port.disconnect_reason = c.reason;
        EXPECT_EQ(port.vq_sip_term(), str(c.expected)) << c.cause;
    }
}

TEST_F(vq_report, sip_metrics_words_and_session_description) {
    port.is_incoming = false;
    EXPECT_TRUE(port.vq_sip_metrics().empty());
    EXPECT_NE(report().find("x-SIPmetrics:\r\n"), std::string::npos) << "the line stands when its value is empty";
    port.setup_result = "NR";
    EXPECT_EQ(port.vq_sip_metrics(), str("SVA=NR"));
    port.setup_fail_count = 3;
    EXPECT_EQ(port.vq_sip_metrics(), str("SVA=NR SFC=3"));
    // No payload type for the codec: no SessionDesc line; a packet time of
    // 0 gives PPS=0; Opus prints its name without the clock rate.
    port.codec = codec_g722;
    EXPECT_EQ(report().find("SessionDesc"), std::string::npos);
    add_payload_mapping(port.payload_maps, 111, codec_opus);
    port.codec = codec_opus;
    EXPECT_NE(report().find("SessionDesc:PT=111 PD=opus SR=8000 FD=0 FO=0 FPP=1 PPS=0 PLC=3\r\n"), std::string::npos)
        << report();
}

// The SIP stack asks by index: the port's report, nothing outside the
// table.
TEST_F(vq_report, by_port_index) {
    if (call_ports.empty()) create_call_ports();
    call_ports[7].call_id = "by-index@example.org";
    EXPECT_NE(port_vq_session_report(7).find("CallID:by-index@example.org\r\n"), -1);
    EXPECT_TRUE(port_vq_session_report(-1).empty());
    EXPECT_TRUE(port_vq_session_report(1024).empty());
    call_ports[7].call_id.clear();
}

}  // namespace
