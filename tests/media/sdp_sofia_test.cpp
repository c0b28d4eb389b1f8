// Our SDP offers and answers read by Sofia-SIP's SDP parser in strict mode,
// as a phone built on it would read them once the control half has filled
// in the address placeholders: media, profile, payload types with their
// rtpmap and fmtp, direction, and the attributes we add.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdp_port_fixture.h"

// Sofia-SIP names a function sdp_session, which hides our class of that
// name from here on: the class is spelt port_sdp below.
using port_sdp = sdp_session;

#include <sofia-sip/sdp.h>
#include <sofia-sip/su_alloc.h>

namespace {

// What the control half writes for the placeholders.
std::string filled(const str& sdp) {
    std::string text(sdp.view());
    const std::pair<const char*, const char*> fills[] = {{"{x-pre-ipv}", "IP4"},
                                                         {"{x-pre-adrs}", "192.0.2.10"},
                                                         {"{x-pre-lport}", "40000"},
                                                         {"{x-pre-cport}", "40001"}};
    for (const auto& [from, to] : fills)
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from))
            text.replace(at, std::string(from).size(), to);
    return text;
}

// One parse by Sofia-SIP, strict.
struct sofia_sdp {
    su_home_t* home = static_cast<su_home_t*>(su_home_new(sizeof(su_home_t)));
    sdp_parser_t* parser = nullptr;
    sdp_session_t* session = nullptr;
    explicit sofia_sdp(const std::string& text) {
        parser = sdp_parse(home, text.c_str(), static_cast<issize_t>(text.size()), sdp_f_strict);
        session = sdp_session(parser);
    }
    ~sofia_sdp() {
        sdp_parser_free(parser);
        su_home_unref(home);
    }
    sofia_sdp(const sofia_sdp&) = delete;
    sofia_sdp& operator=(const sofia_sdp&) = delete;
    std::string error() const { return sdp_parsing_error(parser) ? sdp_parsing_error(parser) : ""; }

    // "pt encoding/rate[/params] [fmtp]" of each rtpmap of the first m-line.
    std::vector<std::string> rtpmaps() const {
        std::vector<std::string> out;
        for (sdp_rtpmap_t* r = session->sdp_media->m_rtpmaps; r; r = r->rm_next) {
            std::string line = std::to_string(r->rm_pt) + " " + r->rm_encoding + "/" + std::to_string(r->rm_rate);
            if (r->rm_params) line += std::string("/") + r->rm_params;
            if (r->rm_fmtp) line += std::string(" ") + r->rm_fmtp;
            out.push_back(line);
        }
        return out;
    }
    std::string attribute(const char* name) const {
        sdp_attribute_t* a = sdp_attribute_find(session->sdp_media->m_attributes, name);
        return a && a->a_value ? a->a_value : "";
    }
};

}  // namespace

TEST_F(sdp_port_test, sofia_reads_our_offer) {
    dialog_trunk t;
    t.ice = true;
    dialog_trunk_table()[str("ice-trunk")] = t;
    call_port& p = new_port("sofia-offer@test");
    p.trunk = "ice-trunk";
    p.sdp_profile = "RTP/SAVP";
    p.offered_codecs = {codec_pcmu, codec_opus, codec_g729, codec_te8000, codec_te48000};
    p.ptime_text = "20";
    p.rtcp_xr = p.xr_loss_rle = true;
    p.build_audio_media();
    sofia_sdp s(filled(p.local_sdp.print(true)));
    ASSERT_TRUE(s.session) << s.error();
    sdp_media_t* m = s.session->sdp_media;
    EXPECT_EQ(m->m_type, sdp_media_audio);
    EXPECT_EQ(m->m_port, 40000u);
    EXPECT_EQ(m->m_proto, sdp_proto_srtp);
    EXPECT_EQ(m->m_mode, static_cast<unsigned>(sdp_sendrecv));
    EXPECT_EQ(s.rtpmaps(), (std::vector<std::string>{
                               "0 PCMU/8000",
                               "97 opus/48000/2 maxplaybackrate=16000;sprop-maxcapturerate=16000;"
                               "maxaveragebitrate=64000;stereo=0;sprop-stereo=0;usedtx=0",
                               "18 G729/8000 annexb=no",
                               "101 telephone-event/8000 0-15",
                               "104 telephone-event/48000 0-15",
                           }));
    EXPECT_EQ(s.attribute("ptime"), "20");
    EXPECT_EQ(s.attribute("rtcp-xr").substr(0, 12), "pkt-loss-rle");
    EXPECT_EQ(s.attribute("ice-ufrag"), std::string(p.ice_ufrag_local.view()));
    EXPECT_NE(s.attribute("crypto").find("inline:"), std::string::npos);
    EXPECT_EQ(s.session->sdp_connection->c_address, std::string("192.0.2.10"));

    // The same SDP printed for a plain transport: plain RTP, no key.
    sofia_sdp plain(filled(p.local_sdp.print(false)));
    ASSERT_TRUE(plain.session) << plain.error();
    EXPECT_EQ(plain.session->sdp_media->m_proto, sdp_proto_rtp);
    EXPECT_EQ(plain.attribute("crypto"), "");
}

// The answer to a desk phone's offer on hold: its payload types, our
// order, the mirrored direction.
TEST_F(sdp_port_test, sofia_reads_our_answer) {
    const std::string phone_offer =
        "v=0\r\no=phone 100 100 IN IP4 10.0.0.5\r\ns=call\r\nc=IN IP4 10.0.0.5\r\nt=0 0\r\n"
        "m=audio 5004 RTP/AVP 8 0 9 110\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:9 G722/8000\r\n"
        "a=rtpmap:110 telephone-event/8000\r\na=fmtp:110 0-16\r\na=sendonly\r\n";
    sofia_sdp offer(phone_offer);
    ASSERT_TRUE(offer.session) << offer.error() << " (the offer of the test itself)";
    call_port& p = new_port("sofia-answer@test");
    p.rtcp_xr = false;
    p.process_sdp(port_sdp(str(phone_offer.c_str())), false);
    p.preferred_codecs = {codec_g722, codec_pcmu, codec_g729, codec_te8000};
    p.update_available_codecs();
    p.build_audio_media();
    p.choose_codec();
    sofia_sdp answer(filled(p.local_sdp.print(false)));
    ASSERT_TRUE(answer.session) << answer.error();
    EXPECT_EQ(answer.rtpmaps(),
              (std::vector<std::string>{"9 G722/8000", "0 PCMU/8000", "110 telephone-event/8000 0-15"}));
    EXPECT_EQ(answer.session->sdp_media->m_mode, static_cast<unsigned>(sdp_recvonly));
    EXPECT_EQ(p.codec, codec_g722);
}

// A relayed video m-line points at this port's relay sockets.
TEST_F(sdp_port_test, sofia_reads_relayed_sdp) {
    call_port& a = new_port("sofia-relay-a@test");
    call_port& b = new_port("sofia-relay-b@test");
    connect(a, b);
    a.process_sdp(port_sdp(str("v=0\r\no=- 1 1 IN IP4 10.0.0.5\r\ns=-\r\nc=IN IP4 10.0.0.5\r\nt=0 0\r\n"
                                  "m=audio 4000 RTP/AVP 0\r\nm=video 5004 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                                  "a=rtcp:5005\r\n")),
                  false);
    sofia_sdp s(filled(b.relayed_sdp().print(false)));
    ASSERT_TRUE(s.session) << s.error();
    sdp_media_t* video = s.session->sdp_media->m_next;
    ASSERT_TRUE(video);
    EXPECT_EQ(video->m_type, sdp_media_video);
    EXPECT_EQ(video->m_port, static_cast<unsigned long>(b.relay_sockets[1].rtp.local_port()));
    EXPECT_NE(video->m_port, 0u);
}
