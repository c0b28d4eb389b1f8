// A call port's codec preference from the control half's list, the codecs
// it offers or accepts (the far end's, the connected call's shared ones
// first, telephone-events last), and which of two connected ports
// renegotiates their media.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "media/codec_preference.h"
#include "sdp_port_fixture.h"
#include "tests/log_capture.h"

namespace {

std::string offer_of(const std::string& formats) {
    return "v=0\no=- 7 7 IN IP4 10.0.0.5\ns=-\nc=IN IP4 10.0.0.5\nt=0 0\nm=audio 4000 RTP/AVP " + formats + "\n";
}

// Two ports connected and answered, as after a call was put through.
struct connected_pair {
    call_port& a;
    call_port& b;
};
connected_pair answered_pair(const char* trunk_a, const char* trunk_b) {
    call_port& a = sdp_port_test::new_port("pair-a@test");
    call_port& b = sdp_port_test::new_port("pair-b@test");
    for (call_port* p : {&a, &b}) p->process_sdp(sdp_of(offer_of("0 101\na=rtpmap:101 telephone-event/8000")), false);
    sdp_port_test::connect(a, b);
    a.trunk = trunk_a;
    b.trunk = trunk_b;
    a.call_state = b.call_state = 200;
    a.preferred_codecs = b.preferred_codecs = {codec_pcmu, codec_te8000};
    return {a, b};
}

}  // namespace

TEST_F(sdp_port_test, set_codecs_from_list) {
    struct list_case {
        const char* list;
        int32_t limit;
        std::vector<int32_t> expected;
    };
    const list_case cases[] = {
        {"pcmu g729 opus", 2, {codec_pcmu, codec_g729, codec_te8000}},
        {"opus", 256, {codec_opus, codec_te48000}},
        {"pcma opus", 256, {codec_pcma, codec_opus, codec_te8000, codec_te48000}},
        {"nosuch  other", 256, {}},
        {"  G722   0 ", 256, {codec_g722, codec_pcmu, codec_te8000}},
        {"pcmu", 0, {}},
    };
    call_port& p = new_port("codecs@test");
    for (const list_case& c : cases) {
        SCOPED_TRACE(c.list);
        p.set_codecs(str(c.list), true, str("false"), c.limit);
        EXPECT_EQ(p.preferred_codecs, c.expected);
        EXPECT_TRUE(p.strict_codec);
        EXPECT_EQ(std::string(p.dtmf_mode_text.view()), "false");
    }
    // An empty list takes the system's enabled codecs as they are.
    server_setting("codec_preference", "pcma g722");
    build_codec_list();
    p.set_codecs(str(), false, str(), 256);
    EXPECT_EQ(p.preferred_codecs, enabled_codecs());
    EXPECT_FALSE(p.strict_codec);
}

TEST_F(sdp_port_test, set_codecs_command) {
    call_port& p = new_port("command@test");
    soap_set_codecs(msg_item_int(msg_tag::port, p.index) + msg_item(msg_tag::codec, "g722 pcmu") +
                    msg_item(msg_tag::codec_lock, "TRUE") + msg_item(msg_tag::dtmf_mode, "true"));
    EXPECT_EQ(p.preferred_codecs, (std::vector<int32_t>{codec_g722, codec_pcmu, codec_te8000}));
    EXPECT_TRUE(p.strict_codec);
    EXPECT_EQ(p.codec_limit, 256u);
    EXPECT_EQ(std::string(p.dtmf_mode_text.view()), "true");
    soap_set_codecs(msg_item_int(msg_tag::port, p.index) + msg_item(msg_tag::codec, "g722 pcmu") +
                    msg_item_int(msg_tag::codec_limit, 1));
    EXPECT_EQ(p.preferred_codecs, (std::vector<int32_t>{codec_g722, codec_te8000}));
    EXPECT_FALSE(p.strict_codec);
    // A port that is not in use is only logged.
    soap_set_codecs(msg_item_int(msg_tag::port, 1000) + msg_item(msg_tag::codec, "pcma"));
}

TEST_F(sdp_port_test, available_codecs) {
    struct available_case {
        const char* name;
        std::vector<int32_t> preferred;
        const char* far_end;  // nullptr: we make the offer
        std::vector<int32_t> expected;
        const char* logged;
    };
    const available_case cases[] = {
        {"our offer", {codec_te8000, codec_pcmu, codec_pcma}, nullptr, {codec_pcmu, codec_pcma, codec_te8000}, ""},
        {"far end offered only PCMA",
         {codec_pcmu, codec_pcma, codec_te8000},
         "8",
         {codec_pcma},
         "Connected device does not support codec PCMU/8000"},
        {"only telephone-events", {codec_te8000}, nullptr, {}, "available codecs list is empty"},
        {"nothing in common", {codec_g722}, "0 8", {}, "available codecs list is empty"},
    };
    for (const available_case& c : cases) {
        SCOPED_TRACE(c.name);
        log_capture log(log_category::media, 9);
        call_port& p = new_port("available@test");
        p.preferred_codecs = c.preferred;
        if (c.far_end) p.process_sdp(sdp_of(offer_of(c.far_end)), false);
        p.update_available_codecs();
        EXPECT_EQ(p.offered_codecs, c.expected);
        EXPECT_NE(log.text().find(c.logged), std::string::npos);
        erase_call_port(p.index);
    }
}

// The codecs that the connected call's far end takes too come first, so
// that audio can pass without transcoding.
TEST_F(sdp_port_test, shared_codecs_first) {
    call_port& a = new_port("shared-a@test");
    call_port& m = new_port("shared-m@test");
    a.preferred_codecs = {codec_pcmu, codec_g722, codec_pcma, codec_te8000};
    a.process_sdp(sdp_of(offer_of("0 9 8 101\na=rtpmap:101 telephone-event/8000")), false);
    m.process_sdp(sdp_of(offer_of("8 9")), false);
    a.codec_match_port = m.index;
    a.update_available_codecs();
    EXPECT_EQ(a.offered_codecs, (std::vector<int32_t>{codec_g722, codec_pcma, codec_pcmu, codec_te8000}));
    // A connected port whose own offer is still out has no far-end codecs.
    m.sdp_state = 3;
    a.update_available_codecs();
    EXPECT_EQ(a.offered_codecs, (std::vector<int32_t>{codec_pcmu, codec_g722, codec_pcma, codec_te8000}));
}

// Which of two connected ports offers: an extension before a trunk, the
// extension that last answered lets the other offer, two trunks only with
// trunk_reinvite.  The offering port's version rises and its offer is out.
TEST_F(sdp_port_test, reinvite_choice) {
    enum class offerer { none, a, b };
    struct choice_case {
        const char* name;
        const char* trunk_a;
        const char* trunk_b;
        uint32_t state_a, state_b;
        const char* trunk_reinvite;
        offerer expected;
        const char* logged;
    };
    const choice_case cases[] = {
        {"extensions, A answered", "", "", 5, 2, "false", offerer::b, "Performing Re-INVITE"},
        {"extensions, B answered", "", "", 2, 4, "false", offerer::a, "Performing Re-INVITE"},
        {"extensions, no answer", "", "", 2, 2, "false", offerer::none, "Cannot perform Re-INVITE"},
        {"A extension, B trunk", "", "t1", 2, 5, "false", offerer::a, "Performing Re-INVITE"},
        {"A trunk, B extension", "t1", "", 5, 5, "false", offerer::b, "Performing Re-INVITE"},
        {"two trunks", "t1", "t2", 5, 5, "false", offerer::none, "Re-INVITE on trunk"},
        {"two trunks allowed", "t1", "t2", 5, 5, "true", offerer::a, "Performing Re-INVITE"},
        {"offer out, no UPDATE", "", "t1", 3, 5, "false", offerer::none,
         "Cannot send Re-INVITE (offer has already been sent and UA does not support UPDATE)"},
    };
    for (const choice_case& c : cases) {
        SCOPED_TRACE(c.name);
        server_setting("trunk_reinvite", c.trunk_reinvite);
        log_capture log(log_category::sip, 7);
        // A line of its own first: the log folds a line that repeats the
        // last one, and the cases log the same lines.
        log_message(log_category::sip, 1, c.name);
        auto [a, b] = answered_pair(c.trunk_a, c.trunk_b);
        a.sdp_state = c.state_a;
        b.sdp_state = c.state_b;
        str version_a = a.local_sdp.session_version, version_b = b.local_sdp.session_version;
        EXPECT_TRUE(a.reinvite_possible());
        a.send_reinvite();
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
        EXPECT_EQ(a.local_sdp.session_version != version_a, c.expected == offerer::a);
        EXPECT_EQ(b.local_sdp.session_version != version_b, c.expected == offerer::b);
        if (c.expected == offerer::a) {
            EXPECT_EQ(formats_of(a.local_sdp.media[0]), "0 101");
        }
        release_all();
    }
}

TEST_F(sdp_port_test, reinvite_needs_one_answered_peer) {
    log_capture log(log_category::sip, 5);
    call_port& lone = new_port("lone@test");
    lone.call_state = 200;
    EXPECT_FALSE(lone.reinvite_possible());
    lone.send_reinvite();
    EXPECT_NE(log.text().find("Re-INVITE is not possible because there is no other side"), std::string::npos);
    auto [a, b] = answered_pair("", "t1");
    b.call_state = 183;
    EXPECT_FALSE(a.reinvite_possible());
    // The command does nothing then; once both are answered it sets the
    // match port and renegotiates.
    soap_send_reinvite(msg_item_int(msg_tag::port, a.index));
    EXPECT_EQ(a.codec_match_port, -1);
    b.call_state = 200;
    a.sdp_state = 2;
    soap_send_reinvite(msg_item_int(msg_tag::port, a.index));
    EXPECT_EQ(a.codec_match_port, b.index);
    EXPECT_EQ(a.sdp_state, 3u);
}
