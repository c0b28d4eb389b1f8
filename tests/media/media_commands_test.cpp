// The server commands that link ports and set their switches, and the call
// to a SIP recording server: which ports a port sends to after commands 6
// and 10, the one-switch commands 4, 66 and 70, the release by index of
// command 11, and command 75 with a "sip:", "sips:" or "trunk:" destination
// (the INVITE to the recorder with its RFC 7865 metadata, RFC 7866).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "media/recorder_call.h"
#include "media/recording_metadata.h"
#include "tests/log_capture.h"
#include "tests/media/dialog_port_fixture.h"
#include "tests/media/rtp_port_fixture.h"

namespace {

struct media_commands : rtp_media {
    static str port_ref(int32_t i) { return msg_item(msg_tag::port, str("%d", format_arg_int(i))); }
};

// Command 10 with a port named twice: the set has one member, so the port
// sends nowhere.
TEST_F(media_commands, connect_calls_counts_a_repeated_port_once) {
    call_port& a = media_port("cc2-a", codec_pcmu, 20, far_a);
    call_port& b = media_port("cc2-b", codec_pcmu, 20, far_b);
    soap_connect_calls(port_ref(a.index) + port_ref(b.index) + port_ref(a.index));
    EXPECT_EQ(a.peers, (std::set<int32_t>{b.index}));
    EXPECT_EQ(b.peers, (std::set<int32_t>{a.index}));
    soap_connect_calls(port_ref(a.index) + port_ref(a.index));
    EXPECT_TRUE(a.peers.empty());
}

// Command 6 takes references (index or Call-ID) as sets: adding A and B and
// removing A leaves B; a reference to no port in use is left out.
TEST_F(media_commands, change_rtp_dest_adds_then_removes_by_reference) {
    call_port& p = media_port("chg-p", codec_pcmu, 20, far_a);
    call_port& a = media_port("chg-a", codec_pcmu, 20, far_b);
    call_port& b = media_port("chg-b", codec_pcmu, 20, far_b);
    soap_change_rtp_dest(port_ref(p.index) + msg_item(msg_tag::add_port, str("chg-a")) +
                         msg_item(msg_tag::add_port, str("%d", format_arg_int(b.index))) +
                         msg_item(msg_tag::add_port, str("chg-a")) + msg_item(msg_tag::add_port, str("no-such-call")) +
                         msg_item(msg_tag::remove_port, str("%d", format_arg_int(a.index))));
    EXPECT_EQ(p.peers, (std::set<int32_t>{b.index}));
    EXPECT_TRUE(p.sending);
}

// The one-switch commands: which field each sets, and how its boolean is
// read (4 and 66 exactly "true", 70 in any letter case).
TEST_F(media_commands, switch_commands_set_their_field) {
    struct row {
        void (*command)(const str&);
        int tag;
        const char* text;
        bool call_port::*field;
        bool expected;
    };
    const row rows[] = {
        {soap_call_mute, msg_tag::mute, "true", &call_port::conference_muted, true},
        {soap_call_mute, msg_tag::mute, "TRUE", &call_port::conference_muted, false},
        {soap_set_mute_recording, msg_tag::mute, "True", &call_port::record_paused, true},
        {soap_set_mute_recording, msg_tag::mute, "no", &call_port::record_paused, false},
        {soap_fax_detection, msg_tag::fax_on, "true", &call_port::fax_tone_detect, true},
        {soap_fax_detection, msg_tag::fax_on, "yes", &call_port::fax_tone_detect, false},
    };
    call_port& p = media_port("switch", codec_pcmu, 20, far_a);
    for (const row& r : rows) {
        p.*r.field = !r.expected;
        r.command(msg_item(msg_tag::port, str("switch")) + msg_item(r.tag, str(r.text)));
        EXPECT_EQ(p.*r.field, r.expected) << r.text;
        // A reference to no port in use changes nothing.
        p.*r.field = !r.expected;
        r.command(msg_item(msg_tag::port, str("other")) + msg_item(r.tag, str(r.text)));
        EXPECT_EQ(p.*r.field, !r.expected) << r.text;
    }
}

// Command 11 releases by plain index; a missing item, a negative index and
// one beyond the table release nothing.
TEST_F(media_commands, delete_callport_releases_only_the_index_given) {
    call_port& p = media_port("gone", codec_pcmu, 20, far_a);
    int32_t index = p.index;
    for (const char* text : {"-1", "1024", "99999"}) {
        soap_delete_callport(msg_item(msg_tag::port_index, str(text)));
        EXPECT_FALSE(p.is_free()) << text;
    }
    soap_delete_callport(str());
    EXPECT_FALSE(p.is_free());
    soap_delete_callport(msg_item(msg_tag::port_index, str("%d", format_arg_int(index))));
    EXPECT_TRUE(p.is_free());
}

// The playback speed: command 73 without a speed (or an empty one) means
// normal speed; command 74 changes it only with a speed that is not empty.
TEST_F(media_commands, playback_speed_defaults) {
    struct row {
        void (*command)(const str&);
        const char* speed;  // nullptr: no item 133
        int32_t before;
        int32_t after;
    };
    const row rows[] = {
        {soap_set_playback_speed, nullptr, 3, 1}, {soap_set_playback_speed, "", 3, 1},
        {soap_set_playback_speed, "0", 3, 0},     {soap_set_playback_speed, "-2", 3, -2},
        {soap_set_playfile, nullptr, 3, 3},       {soap_set_playfile, "", 3, 3},
        {soap_set_playfile, "4", 3, 4},
    };
    call_port& p = media_port("speed", codec_pcmu, 20, far_a);
    for (const row& r : rows) {
        p.play_source.set_speed(r.before);
        str items = port_ref(p.index);
        if (r.speed) items += msg_item(msg_tag::speed, str(r.speed));
        r.command(items);
        EXPECT_EQ(p.play_source.speed, r.after) << (r.command == soap_set_playfile ? 74 : 73) << " "
                                                << (r.speed ? r.speed : "(none)");
    }
}

// Command 69's gain items apply only when present; an empty music-on-hold
// source closes it and, without item 83, sets the gain to 0.
TEST_F(media_commands, moh_gain_items_apply_when_present) {
    struct row {
        const char* name;
        std::vector<std::pair<int, const char*>> items;
        int32_t gain, step, target;
    };
    const row rows[] = {
        {"nothing", {}, 65536, 5, 7},
        {"empty source", {{msg_tag::moh_file, ""}}, 0, 5, 7},
        {"empty source with gain", {{msg_tag::moh_file, ""}, {msg_tag::gain, "300"}}, 300, 5, 7},
        {"gain only", {{msg_tag::gain, "100"}}, 100, 5, 7},
        {"fade", {{msg_tag::gain_step, "-64"}, {msg_tag::gain_target, "0"}}, 65536, -64, 0},
    };
    call_port& p = media_port("moh", codec_pcmu, 20, far_a);
    for (const row& r : rows) {
        p.moh_gain = 65536;
        p.moh_gain_step = 5;
        p.moh_gain_target = 7;
        str items = port_ref(p.index);
        for (auto [tag, text] : r.items) items += msg_item(tag, str(text));
        soap_set_mohfile(items);
        EXPECT_EQ(p.moh_gain, r.gain) << r.name;
        EXPECT_EQ(p.moh_gain_step, r.step) << r.name;
        EXPECT_EQ(p.moh_gain_target, r.target) << r.name;
        EXPECT_TRUE(p.moh_file.empty()) << r.name;
    }
}

// Command 7 unlinks every port a port sends to; command 68 adds and drops
// listeners by plain index.
TEST_F(media_commands, clear_rtp_dest_and_listeners) {
    call_port& a = media_port("clr-a", codec_pcmu, 20, far_a);
    call_port& b = media_port("clr-b", codec_pcmu, 20, far_b);
    call_port& c = media_port("clr-c", codec_pcmu, 20, far_b);
    soap_connect_calls(port_ref(a.index) + port_ref(b.index) + port_ref(c.index));
    soap_clear_rtp_dest(port_ref(a.index));
    EXPECT_TRUE(a.peers.empty());
    EXPECT_LT(b.find_sender(a.index, sender_kind::peer), 0);
    EXPECT_LT(c.find_sender(a.index, sender_kind::peer), 0);
    EXPECT_EQ(b.peers, (std::set<int32_t>{a.index, c.index}));  // the others still send to a
    soap_set_listener(port_ref(a.index) + msg_item(msg_tag::add_port, str("%d", format_arg_int(c.index))));
    EXPECT_EQ(a.listeners, (std::set<int32_t>{c.index}));
    EXPECT_GE(c.find_sender(a.index, sender_kind::listener), 0);
    soap_set_listener(port_ref(a.index) + msg_item(msg_tag::remove_port, str("%d", format_arg_int(c.index))));
    EXPECT_TRUE(a.listeners.empty());
    EXPECT_LT(c.find_sender(a.index, sender_kind::listener), 0);
}

// Command 74 reads its switches in any letter case.
TEST_F(media_commands, play_list_switches_in_any_case) {
    call_port& p = media_port("case", codec_pcmu, 20, far_a);
    for (const char* text : {"true", "TRUE", "True"}) {
        p.play_loop = p.play_report_end = false;
        soap_set_playfile(port_ref(p.index) + msg_item(msg_tag::loop, str(text)) +
                          msg_item(msg_tag::report_end, str(text)));
        EXPECT_TRUE(p.play_loop) << text;
        EXPECT_TRUE(p.play_report_end) << text;
    }
    soap_set_playfile(port_ref(p.index) + msg_item(msg_tag::loop, str("yes")));
    EXPECT_FALSE(p.play_loop);
    EXPECT_FALSE(p.play_report_end);
}

int recorder_ids = 0;
str recorder_call_id() { return str("rec-%d@pbx", format_arg_int(++recorder_ids)); }

struct recorder_call : dialog_test::port_fixture {
    void SetUp() override {
        dialog_test::port_fixture::SetUp();
        recorder_call_services_to_install().new_call_id = recorder_call_id;
        port->port_range_begin = 44000;
        port->port_range_end = 45000;
    }
    void TearDown() override {
        recorder_call_services_to_install().new_call_id = nullptr;
        dialog_test::port_fixture::TearDown();
    }
    void record_to(const char* destination) {
        soap_set_recording(msg_item(msg_tag::port, str("dlg-1@test")) + msg_item(msg_tag::path, str(destination)) +
                           msg_item(msg_tag::duration, str("30")));
    }
    // The one port other than the recorded one that is in use.
    call_port* recorder() {
        for (call_port& p : call_ports)
            if (!p.is_free() && p.index != index) return &p;
        return nullptr;
    }
};

// "sip:" calls the URI as given: From is the recorded port's far party with
// a tag of its own, To its local party, and the INVITE carries the SDP and
// the metadata naming the recorded call.  The recorded port's audio goes to
// the new port.
TEST_F(recorder_call, sip_destination_is_called_with_metadata) {
    record_to("sip:recorder@127.0.0.1:5099");
    call_port* r = recorder();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(port->listeners, (std::set<int32_t>{r->index}));
    ASSERT_EQ(dialog_test::sent().size(), 1u);
    const sip_message& invite = dialog_test::sent()[0];
    EXPECT_EQ(text(invite.method), "INVITE");
    EXPECT_EQ(text(invite.request_uri.to_string()), "sip:recorder@127.0.0.1:5099");
    EXPECT_EQ(text(invite.from().uri().to_string()), "sip:bob@far.test");
    EXPECT_FALSE(invite.from().tag().empty());
    EXPECT_EQ(text(invite.to().uri().to_string()), "sip:alice@pbx.test");
    EXPECT_EQ(text(invite.to().display_name()), "Alice");
    ASSERT_EQ(invite.bodies().size(), 2u);
    EXPECT_EQ(text(invite.bodies()[1].content_type), "application/rs-metadata+xml");
    std::string xml = text(invite.bodies()[1].texts.at(0));
    EXPECT_NE(xml.find("<session session_id=\"" + text(r->call_id) + "\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<participant participant_id=\"dlg-1@test\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<nameID aor=\"sip:bob@far.test\"><name></name></nameID>"), std::string::npos) << xml;
    EXPECT_FALSE(r->report_dtmf);
}

// "trunk:name" calls sip:name without metadata.
TEST_F(recorder_call, trunk_destination_carries_no_metadata) {
    record_to("trunk:rec.example");
    call_port* r = recorder();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(dialog_test::sent().size(), 1u);
    EXPECT_EQ(text(dialog_test::sent()[0].request_uri.to_string()), "sip:rec.example");
    EXPECT_EQ(dialog_test::sent()[0].bodies().size(), 1u);
    EXPECT_TRUE(r->recording_meta.empty());
}

// A destination that could end the URI or the header line is refused with a
// log line and no call; so is any destination while no Call-ID generator is
// installed.
TEST_F(recorder_call, unsafe_destinations_are_refused) {
    log_capture log(log_category::media, 2);
    for (const char* destination : {"sip:a@b>;x=<sip:c@d", "sip:a@b\r\nX-Evil: 1", "sip:a b@c", "sips:\"x\"@y"}) {
        record_to(destination);
        EXPECT_EQ(recorder(), nullptr) << destination;
    }
    recorder_call_services_to_install().new_call_id = nullptr;
    record_to("sip:recorder@127.0.0.1");
    EXPECT_EQ(recorder(), nullptr);
    EXPECT_TRUE(dialog_test::sent().empty());
    EXPECT_NE(log.text().find("Recording destination"), std::string::npos);
}

// The document of RFC 7865: an empty record sends nothing, the session
// element stands even without children, texts are escaped, and times are
// universal.
TEST(recording_metadata, document_and_time_texts) {
    recording_metadata m;
    EXPECT_TRUE(m.empty());
    m.start_time = recording_time_text(0);
    m.session.session_id = str("abc");
    m.participants.push_back({str("xyz"), {{str("sip:a&b@x"), str("<Ann>")}}});
    EXPECT_EQ(text(recording_metadata_xml(m)),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<recording xmlns=\"urn:ietf:params:xml:ns:recording:1\">\n"
              "  <datamode>complete</datamode>\n"
              "  <start-time>1970-01-01T00:00:00Z</start-time>\n"
              "  <session session_id=\"abc\">\n"
              "  </session>\n"
              "  <participant participant_id=\"xyz\">\n"
              "    <nameID aor=\"sip:a&amp;b@x\"><name>&lt;Ann&gt;</name></nameID>\n"
              "  </participant>\n"
              "</recording>");
    EXPECT_EQ(text(recording_time_text(1700000000)), "2023-11-14T22:13:20Z");
    m.clear();
    EXPECT_TRUE(m.empty());
    EXPECT_TRUE(m.participants.empty());
}

// Every element of the record in document order, optional children left
// out when their text is empty.
TEST(recording_metadata, whole_record_in_document_order) {
    recording_metadata m;
    m.end_time = str("2024-01-01T00:00:01Z");
    m.groups.push_back({str("g1"), str("t1"), str()});
    m.session = {str("s1"), {str("sip1")}, {str("r\"1")}, str("g1"), str(), str("t9")};
    m.streams.push_back({str("st1"), str("s1"), str("main")});
    m.streams.push_back({str("st2"), str("s1"), str()});
    m.session_recording_assocs.push_back({str("s1"), str(), str("t2")});
    m.participant_session_assocs.push_back({str("p1"), str("s1"), str("t3"), str()});
    m.participant_stream_assocs.push_back({str("p1"), {str("st1")}, {str("st2"), str("st3")}});
    EXPECT_EQ(text(recording_metadata_xml(m)),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<recording xmlns=\"urn:ietf:params:xml:ns:recording:1\">\n"
              "  <datamode>complete</datamode>\n"
              "  <end-time>2024-01-01T00:00:01Z</end-time>\n"
              "  <group group_id=\"g1\">\n    <associate-time>t1</associate-time>\n  </group>\n"
              "  <session session_id=\"s1\">\n    <sipSessionID>sip1</sipSessionID>\n"
              "    <reason>r&quot;1</reason>\n    <group-ref>g1</group-ref>\n    <stop-time>t9</stop-time>\n"
              "  </session>\n"
              "  <stream stream_id=\"st1\" session_id=\"s1\">\n    <label>main</label>\n  </stream>\n"
              "  <stream stream_id=\"st2\" session_id=\"s1\">\n  </stream>\n"
              "  <sessionrecordingassoc session_id=\"s1\">\n    <disassociate-time>t2</disassociate-time>\n"
              "  </sessionrecordingassoc>\n"
              "  <participantsessionassoc participant_id=\"p1\" session_id=\"s1\">\n"
              "    <associate-time>t3</associate-time>\n  </participantsessionassoc>\n"
              "  <participantstreamassoc participant_id=\"p1\">\n    <send>st1</send>\n    <recv>st2</recv>\n"
              "    <recv>st3</recv>\n  </participantstreamassoc>\n"
              "</recording>");
    m.clear();
    EXPECT_TRUE(m.empty());
    EXPECT_TRUE(m.streams.empty() && m.session.reasons.empty() && m.groups.empty());
}

}  // namespace

namespace {

// A call to a recording server listens to the PCMU port; its PCMA peer
// still receives the transcoded tone.
TEST_F(media_commands, a_listener_on_one_port_leaves_the_peer_its_audio) {
    call_port& a = media_port("ls-a", codec_pcmu, 20, far_a);
    call_port& b = media_port("ls-b", codec_pcma, 20, far_b);
    soap_connect_calls(port_ref(a.index) + port_ref(b.index));
    port_message_sender saved = call_port_message_sender;
    call_port_message_sender = [](sip_message&&) {};
    recorder_call_services_to_install().new_call_id = [] { return str("ls-rec"); };
    soap_set_recording(port_ref(a.index) + msg_item(msg_tag::path, str("sip:rec@127.0.0.1:9")));
    recorder_call_services_to_install().new_call_id = nullptr;
    call_port_message_sender = saved;
    start_sending(b);
    hear(far_b);
    std::vector<int16_t> speech = sine(8000, 440, 8000);
    codec_state coder;
    for (int k = 0; k < 50; ++k) {
        std::vector<int16_t> chunk(speech.begin() + 160 * k, speech.begin() + 160 * (k + 1));
        deliver(a, rtp_packet(k == 0, 0, 10 + k, 160 * k, str("FARA"), encode_audio(coder, codec_pcmu, samples_str(chunk))),
                far_a);
        run_ms(20);
    }
    std::vector<heard_packet> heard = hear(far_b);
    ASSERT_GE(heard.size(), 45u);
    codec_state decoder;
    std::vector<int16_t> out;
    for (const heard_packet& h : heard) {
        if (h.ssrc != b.ssrc) continue;
        std::vector<int16_t> s = samples_of(decode_audio(decoder, codec_pcma, h.payload, true));
        out.insert(out.end(), s.begin(), s.end());
    }
    EXPECT_GE(best_level_matched_snr_db(speech, out), 30.0);
}

}  // namespace
