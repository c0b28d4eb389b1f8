// Our SDP on a call port: the audio m-line built from the codecs on offer
// (payload types, fmtp, crypto, ptime, RTCP XR, direction), the printed
// body, the codec of our answer, and how a change reaches the far end
// (offer/answer state, UPDATE or re-INVITE, the states that send nothing).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/encoding.h"
#include "sdp_port_fixture.h"
#include "tests/log_capture.h"

namespace {

const std::string far_end =
    "v=0\no=- 7 7 IN IP4 10.0.0.5\ns=-\nc=IN IP4 10.0.0.5\nt=0 0\nm=audio 4000 RTP/AVP 0 9\n";

// A port with no key, no RTCP XR, offering the codecs.
call_port& plain_port(const char* call_id, std::vector<int32_t> codecs) {
    call_port& p = sdp_port_test::new_port(call_id);
    p.srtp_tx_key.clear();
    p.rtcp_xr = false;
    p.offered_codecs = std::move(codecs);
    return p;
}

}  // namespace

TEST_F(sdp_port_test, audio_line_of_static_codecs) {
    call_port& p = plain_port("static@test", {codec_pcmu, codec_g729, codec_te8000});
    p.build_audio_media();
    const sdp_media& m = p.local_sdp.media[0];
    EXPECT_EQ(formats_of(m), "0 18 101");
    EXPECT_EQ(lines_of(m),
              "a=rtpmap:0 PCMU/8000\na=rtpmap:18 G729/8000\na=fmtp:18 annexb=no\n"
              "a=rtpmap:101 telephone-event/8000\na=fmtp:101 0-15\na=sendrecv\n");
    // The whole body as it goes out, the placeholders left for the
    // control half.
    std::string body(p.local_sdp.print(true).view());
    std::string id(p.local_sdp.session_id.view());
    EXPECT_EQ(body, "v=0\r\no=- " + id + " " + id +
                        " IN {x-pre-ipv} {x-pre-adrs}\r\ns=-\r\nc=IN {x-pre-ipv} {x-pre-adrs}\r\nt=0 0\r\n"
                        "m=audio {x-pre-lport} RTP/AVP 0 18 101\r\n"
                        "a=rtpmap:0 PCMU/8000\r\na=rtpmap:18 G729/8000\r\na=fmtp:18 annexb=no\r\n"
                        "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=sendrecv\r\n");
}

TEST_F(sdp_port_test, audio_line_of_opus) {
    call_port& p = plain_port("opus@test", {codec_opus, codec_pcma, codec_te48000});
    p.build_audio_media();
    const sdp_media& m = p.local_sdp.media[0];
    EXPECT_EQ(formats_of(m), "97 8 104");
    EXPECT_EQ(lines_of(m),
              "a=rtpmap:97 opus/48000/2\n"
              "a=fmtp:97 maxplaybackrate=16000;sprop-maxcapturerate=16000;maxaveragebitrate=64000;stereo=0;"
              "sprop-stereo=0;usedtx=0\n"
              "a=rtpmap:8 PCMA/8000\na=rtpmap:104 telephone-event/48000\na=fmtp:104 0-15\na=sendrecv\n");
}

// A codec without a payload type of the far end or a fixed one is left
// out; the far end's payload types come first.
TEST_F(sdp_port_test, payload_types_of_the_far_end) {
    call_port& p = plain_port("l16@test", {codec_l16, codec_pcmu});
    p.build_audio_media();
    EXPECT_EQ(formats_of(p.local_sdp.media[0]), "0");
    call_port& q = plain_port("dyn@test", {codec_opus, codec_te8000});
    q.process_sdp(sdp_of(far_end + "a=rtpmap:111 opus/48000/2\na=rtpmap:100 telephone-event/8000\n"), false);
    q.offered_codecs = {codec_opus, codec_te8000};
    q.build_audio_media();
    EXPECT_EQ(formats_of(q.local_sdp.media[0]), "111 100");
}

// The answer lists the far end's payload types in our order, and our
// first codec becomes the call's codec.
TEST_F(sdp_port_test, answer_order_decides_codec) {
    call_port& p = plain_port("order@test", {});
    p.process_sdp(sdp_of(far_end), false);
    p.offered_codecs = {codec_g722, codec_pcmu};
    p.build_audio_media();
    EXPECT_EQ(formats_of(p.local_sdp.media[0]), "9 0");
    take_reports();
    p.choose_codec();
    EXPECT_EQ(p.codec, codec_g722);
    EXPECT_EQ(p.payload_maps.payload_type_of(codec_pcmu), 0);
    EXPECT_EQ(p.payload_maps.payload_type_of(codec_g722), 9);
    EXPECT_TRUE(p.payload_maps.codecs.empty()) << "rebuilt from our own m-line";
    auto reports = take_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].second.find("G722/8000"), std::string::npos);
}

// Our direction mirrors the far end's last stated one.
TEST_F(sdp_port_test, direction_mirrors_far_end) {
    struct direction_case {
        const char* far;
        const char* ours;
    };
    const direction_case cases[] = {
        {"", "sendrecv"},
        {"a=sendonly\n", "recvonly"},
        {"a=recvonly\n", "sendonly"},
        {"a=inactive\n", "inactive"},
        {"a=sendrecv\n", "sendrecv"},
    };
    for (const direction_case& c : cases) {
        SCOPED_TRACE(c.far);
        call_port& p = plain_port("dir@test", {codec_pcmu});
        p.process_sdp(sdp_of(far_end + c.far), false);
        p.build_audio_media();
        EXPECT_EQ(p.local_sdp.media[0].lines.back(), str("a=") + str(c.ours));
        EXPECT_EQ(std::string(p.local_sdp.audio_direction().view()), c.ours);
        erase_call_port(p.index);
    }
}

// The crypto line carries our key in Base64 and follows use_sdes; a new
// key replaces it in place.
TEST_F(sdp_port_test, crypto_line) {
    call_port& p = new_port("crypto@test");
    p.rtcp_xr = false;
    p.offered_codecs = {codec_pcmu};
    p.sdp_profile = "RTP/SAVP";
    p.build_audio_media();
    const sdp_media& m = p.local_sdp.media[0];
    ASSERT_FALSE(m.lines.empty());
    std::string line(m.lines[0].view());
    std::string prefix = "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:";
    ASSERT_EQ(line.substr(0, prefix.size()), prefix);
    EXPECT_EQ(line.size(), prefix.size() + 40);
    EXPECT_EQ(base64_decode(str(line.substr(prefix.size()).c_str())), p.srtp_tx_key);
    EXPECT_NE(std::string(p.local_sdp.print(true).view()).find("RTP/SAVP 0"), std::string::npos);
    EXPECT_EQ(std::string(p.local_sdp.print(false).view()).find("a=crypto"), std::string::npos);

    p.srtp_tx_key = str("0123456789abcdefghijklmnopqrst");
    p.refresh_crypto_line();
    EXPECT_EQ(base64_decode(str(std::string(p.local_sdp.media[0].lines[0].view()).substr(prefix.size()).c_str())),
              p.srtp_tx_key);
    EXPECT_EQ(p.local_sdp.media[0].lines.size(), 3u) << "replaced, not added";

    p.use_sdes = "false";
    p.build_audio_media();
    EXPECT_EQ(lines_of(p.local_sdp.media[0]), "a=rtpmap:0 PCMU/8000\na=sendrecv\n");
    p.refresh_crypto_line();
    EXPECT_EQ(lines_of(p.local_sdp.media[0]), "a=rtpmap:0 PCMU/8000\na=sendrecv\n") << "nothing to refresh";
}

// The packet time comes from the far end's, else from packet_size when
// always_send_ptime is set.
TEST_F(sdp_port_test, ptime_line) {
    call_port& p = plain_port("ptime-line@test", {codec_pcmu});
    p.build_audio_media();
    EXPECT_EQ(lines_of(p.local_sdp.media[0]), "a=rtpmap:0 PCMU/8000\na=sendrecv\n");
    server_setting("always_send_ptime", "true");
    p.build_audio_media();
    EXPECT_EQ(lines_of(p.local_sdp.media[0]), "a=rtpmap:0 PCMU/8000\na=ptime:20\na=sendrecv\n");
    p.ptime_text = "30";
    p.build_audio_media();
    EXPECT_EQ(lines_of(p.local_sdp.media[0]), "a=rtpmap:0 PCMU/8000\na=ptime:30\na=sendrecv\n");
}

// One RTCP XR line with the enabled items in their fixed order.
TEST_F(sdp_port_test, rtcp_xr_line) {
    struct xr_case {
        bool loss, dup, rcpt, rtt, stat, voip;
        const char* line;
    };
    const xr_case cases[] = {
        {true, true, true, true, true, true,
         "a=rtcp-xr:pkt-loss-rle pkt-dup-rle pkt-rcpt-times rcvr-rtt=all stat-summary=loss,dup,jitt voip-metrics"},
        {false, false, false, true, false, true, "a=rtcp-xr:rcvr-rtt=all voip-metrics"},
        {false, false, false, false, true, false, "a=rtcp-xr:stat-summary=loss,dup,jitt"},
        {false, false, false, false, false, false, nullptr},
    };
    for (const xr_case& c : cases) {
        call_port& p = plain_port("xr@test", {codec_pcmu});
        p.rtcp_xr = true;
        p.xr_loss_rle = c.loss;
        p.xr_dup_rle = c.dup;
        p.xr_rcpt_times = c.rcpt;
        p.xr_rcvr_rtt = c.rtt;
        p.xr_stat_summary = c.stat;
        p.xr_voip_metrics = c.voip;
        p.build_audio_media();
        std::string expected = "a=rtpmap:0 PCMU/8000\n" + std::string(c.line ? c.line : "");
        if (c.line) expected += "\n";
        EXPECT_EQ(lines_of(p.local_sdp.media[0]), expected + "a=sendrecv\n");
        erase_call_port(p.index);
    }
}

// How sdp_state moves when a changed SDP goes out, and whether the codec is
// chosen (only when we answer).
TEST_F(sdp_port_test, offer_answer_states) {
    struct state_case {
        uint32_t before;
        int32_t call_state;
        bool invite_pending;
        uint32_t after;
        bool chooses_codec;
    };
    const state_case cases[] = {
        {0, 200, false, 3, false}, {2, 200, false, 3, false}, {3, 200, false, 3, false},
        {1, 183, true, 4, true},   {1, 200, true, 5, true},   {4, 183, true, 4, true},
        {4, 200, true, 5, false},  {4, 200, false, 5, true},  {5, 200, false, 5, true},
    };
    for (const state_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " in " << c.call_state);
        call_port& p = plain_port("states@test", {});
        p.process_sdp(sdp_of(far_end), false);
        p.offered_codecs = {codec_g722, codec_pcmu};
        p.build_audio_media();
        p.sdp_state = c.before;
        p.call_state = c.call_state;
        if (c.invite_pending)
            p.invite_received = sip_message::parse_text(str("INVITE sip:a@b SIP/2.0\r\nContent-Length: 0\r\n\r\n"));
        p.codec = -1;
        p.offer_answer_update();
        EXPECT_EQ(p.sdp_state, c.after);
        EXPECT_EQ(p.codec, c.chooses_codec ? codec_g722 : -1);
        erase_call_port(p.index);
    }
}

// States that send nothing: before any answer, after a failure (logged),
// nothing to offer; 180 with early media only rings.
TEST_F(sdp_port_test, offer_answer_sends_nothing) {
    struct quiet_case {
        int32_t call_state;
        bool codecs;
        bool logged;
    };
    for (quiet_case c : {quiet_case{100, true, false}, quiet_case{0, true, false}, quiet_case{486, true, true},
                         quiet_case{200, false, false}}) {
        SCOPED_TRACE(c.call_state);
        log_capture log(log_category::sip, 8);
        call_port& p = plain_port("quiet@test", {});
        if (c.codecs) p.offered_codecs = {codec_pcmu};
        p.sdp_state = 1;
        p.call_state = c.call_state;
        p.offer_answer_update();
        EXPECT_EQ(p.sdp_state, 1u);
        EXPECT_FALSE(p.final_response_done);
        EXPECT_EQ(log.text().find("Update: Don't update codecs because call is in state 486") != std::string::npos,
                  c.logged);
        erase_call_port(p.index);
    }
    call_port& p = plain_port("early@test", {codec_pcmu});
    p.sdp_state = 1;
    p.call_state = 183;
    p.early_media = true;
    p.offer_answer_update();
    EXPECT_EQ(p.sdp_state, 1u) << "early media rings without SDP";
}

// Without a pending INVITE the change goes by UPDATE when the far end
// allows it, else by re-INVITE, which needs an answered call and marks the
// final response done.  Whatever goes out is labelled an offer.
TEST_F(sdp_port_test, update_or_reinvite) {
    enum class sent { nothing, update, reinvite };
    struct request_case {
        bool peer_update;
        const char* support_update;
        int32_t call_state;
        sent expected;
    };
    const request_case cases[] = {
        {false, "true", 183, sent::nothing}, {false, "true", 200, sent::reinvite}, {true, "false", 183, sent::nothing},
        {true, "true", 183, sent::update},   {true, "false", 200, sent::reinvite},
    };
    for (const request_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.peer_update << c.support_update << c.call_state);
        server_setting("support_update", c.support_update);
        call_port& p = plain_port("request@test", {codec_pcmu});
        p.peer_update = c.peer_update;
        p.call_state = c.call_state;
        p.offer_answer_update();
        EXPECT_EQ(p.sdp_state, 3u);
        EXPECT_EQ(p.final_response_done, c.expected == sent::reinvite);
        EXPECT_EQ(std::string(p.local_sdp.role.view()), c.expected == sent::nothing ? "" : "offer");
        erase_call_port(p.index);
    }
}

TEST_F(sdp_port_test, sdp_role_follows_state) {
    call_port& p = new_port("role@test");
    const std::pair<uint32_t, const char*> cases[] = {{0, ""}, {1, ""}, {2, ""}, {3, "offer"}, {4, "answer"},
                                                      {5, "answer"}};
    for (const auto& [state, role] : cases) {
        p.sdp_state = state;
        p.set_sdp_role();
        EXPECT_EQ(std::string(p.local_sdp.role.view()), role) << state;
    }
}

// Without peers there is nothing to relay; each relayed SDP raises our
// version.
TEST_F(sdp_port_test, relayed_sdp_versions) {
    call_port& p = new_port("version@test");
    EXPECT_TRUE(p.relayed_sdp().media.empty());
    call_port& q = new_port("version-peer@test");
    connect(p, q);
    p.local_sdp.session_version = "9";
    q.relay_sdp = sdp_of(far_end + "c=IN IP4 10.9.9.9\na=rtcp:4001\n");
    sdp_session s = p.relayed_sdp();
    EXPECT_EQ(std::string(p.local_sdp.session_version.view()), "10");
    EXPECT_EQ(std::string(s.session_version.view()), "10");
    EXPECT_EQ(lines_of(s.media[0]), "c=IN {x-pre-ipv} {x-pre-adrs}\na=rtcp:{x-pre-cport}\n");
    EXPECT_EQ(std::string(s.origin_address.view()), "{x-pre-adrs}");
}

// A hold on one leg reaches the other: every relayed media line says the
// direction the far end gave it (or the session's), and one without any
// direction gets none.
TEST_F(sdp_port_test, relayed_sdp_keeps_the_directions) {
    call_port& p = new_port("hold@test");
    call_port& q = new_port("hold-peer@test");
    connect(p, q);
    q.relay_sdp = sdp_of(far_end + "a=sendonly\nm=video 5004 RTP/AVP 96\na=sendonly\nm=video 5006 RTP/AVP 97\n");
    sdp_session s = p.relayed_sdp();
    ASSERT_EQ(s.media.size(), 3u);
    EXPECT_EQ(lines_of(s.media[0]), "a=sendonly\n");
    EXPECT_EQ(lines_of(s.media[1]), "a=sendonly\n");
    EXPECT_EQ(lines_of(s.media[2]), "");
    q.relay_sdp = sdp_of(std::string("v=0\no=- 1 1 IN IP4 10.0.0.9\ns=-\nc=IN IP4 10.0.0.9\nt=0 0\na=inactive\n"
                                     "m=audio 4000 RTP/AVP 0\nm=video 5004 RTP/AVP 96\n"));
    s = p.relayed_sdp();
    ASSERT_EQ(s.media.size(), 2u);
    EXPECT_EQ(lines_of(s.media[0]), "a=inactive\n");
    EXPECT_EQ(lines_of(s.media[1]), "a=inactive\n");
}

// The request that carries a change: UPDATE or re-INVITE with the lists
// and headers of an offer and our SDP as its body.
TEST_F(sdp_port_test, update_request_content) {
    for (bool update : {true, false}) {
        SCOPED_TRACE(update ? "UPDATE" : "re-INVITE");
        call_port& p = plain_port("content@test", {codec_pcmu});
        p.local_party = name_addr(str("<sip:alice@pbx.test>;tag=ours"));
        p.remote_party = name_addr(str("<sip:bob@far.test>"));
        p.set_initial_route({name_addr(str("<sip:bob@10.0.0.5>"))}, str(), str());
        p.peer_update = update;
        p.call_state = 200;
        p.build_audio_media();
        sent().clear();
        p.offer_answer_update();
        ASSERT_EQ(sent().size(), 1u);
        const sip_message& m = sent()[0];
        EXPECT_EQ(std::string(m.method.view()), update ? "UPDATE" : "INVITE");
        EXPECT_EQ(std::string(m.get_header(str("Allow-Events"), str("u")).view()), "refer");
        EXPECT_EQ(std::string(m.get_header(str("Accept"), str()).view()), "application/sdp");
        EXPECT_FALSE(m.get_header(str("User-Agent"), str()).empty());
        ASSERT_EQ(m.bodies().size(), 1u);
        ASSERT_EQ(m.bodies()[0].sdp.size(), 1u);
        EXPECT_EQ(formats_of(m.bodies()[0].sdp[0].media[0]), "0");
        EXPECT_EQ(std::string(m.bodies()[0].sdp[0].role.view()), "offer");
        erase_call_port(p.index);
    }
}

// The answer to an INVITE that waits for it: the state's status and
// reason, our codecs in our order on the far end's payload types with the
// telephone-event fmtp, and the call's codec chosen from it.
TEST_F(sdp_port_test, answer_in_invite_response) {
    call_port& p = plain_port("answer-content@test", {});
    p.invite_received = sip_message::parse_text(
        str("INVITE sip:alice@pbx.test SIP/2.0\r\nFrom: <sip:bob@far.test>;tag=far\r\nTo: <sip:alice@pbx.test>\r\n"
            "Call-ID: answer-content@test\r\nCSeq: 5 INVITE\r\nVia: SIP/2.0/UDP 10.0.0.5;branch=z9hG4bK1\r\n"
            "Content-Length: 0\r\n\r\n"));
    p.process_sdp(sdp_of(far_end + "a=rtpmap:101 telephone-event/8000\n"), false);
    p.process_sdp(sdp_of("v=0\no=- 7 8 IN IP4 10.0.0.5\ns=-\nc=IN IP4 10.0.0.5\nt=0 0\n"
                         "m=audio 4000 RTP/AVP 0 8 96\na=rtpmap:96 telephone-event/8000\n"),
                  false);
    p.offered_codecs = {codec_pcma, codec_pcmu, codec_te8000};
    p.build_audio_media();
    p.call_state = 200;
    p.call_state_reason = "Ok";
    sent().clear();
    p.offer_answer_update();
    ASSERT_EQ(sent().size(), 1u);
    const sip_message& r = sent()[0];
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(std::string(r.reason.view()), "Ok");
    ASSERT_EQ(r.bodies().size(), 1u);
    const sdp_media& m = r.bodies()[0].sdp[0].media[0];
    EXPECT_EQ(formats_of(m), "8 0 96");
    EXPECT_NE(lines_of(m).find("a=rtpmap:96 telephone-event/8000\na=fmtp:96 0-15\n"), std::string::npos);
    EXPECT_EQ(std::string(r.bodies()[0].sdp[0].role.view()), "answer");
    EXPECT_EQ(p.sdp_state, 5u);
    EXPECT_EQ(p.codec, codec_pcma);

    // While ringing with early media the update only rings, without SDP.
    call_port& q = plain_port("ringing@test", {codec_pcmu});
    q.invite_received = p.invite_received;
    q.call_state = 180;
    q.early_media = true;
    sent().clear();
    q.offer_answer_update();
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].status, 180);
    EXPECT_EQ(std::string(sent()[0].reason.view()), "Ringing");
    EXPECT_TRUE(sent()[0].bodies().empty());
}

// A trunk with ICE gets fresh credentials and host candidates each time.
TEST_F(sdp_port_test, ice_lines_for_trunk) {
    dialog_trunk t;
    t.ice = true;
    dialog_trunk_table()[str("ice-trunk")] = t;
    call_port& p = plain_port("ice@test", {codec_pcmu});
    p.trunk = "ice-trunk";
    p.build_audio_media();
    std::string lines = lines_of(p.local_sdp.media[0]);
    std::string first_ufrag(p.ice_ufrag_local.view());
    EXPECT_EQ(first_ufrag.size(), 16u);
    EXPECT_EQ(p.ice_pwd_local.length(), 24);
    EXPECT_EQ(lines, "a=rtpmap:0 PCMU/8000\na=sendrecv\na=ice-ufrag:" + first_ufrag + "\na=ice-pwd:" +
                         std::string(p.ice_pwd_local.view()) +
                         "\na=candidate:1 1 UDP 1 {x-pre-adrs} {x-pre-lport} typ host\n"
                         "a=candidate:1 2 UDP 2 {x-pre-adrs} {x-pre-cport} typ host\n");
    p.build_audio_media();
    EXPECT_NE(std::string(p.ice_ufrag_local.view()), first_ufrag);
    // An unknown trunk or none: no ICE.
    p.trunk = "other";
    p.build_audio_media();
    EXPECT_EQ(lines_of(p.local_sdp.media[0]), "a=rtpmap:0 PCMU/8000\na=sendrecv\n");
}
