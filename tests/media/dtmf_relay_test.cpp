// DTMF on call ports: the report characters and keypad codes, the reading
// of dtmf-relay bodies, RFC 4733 events and in-band digits received from a
// raw UDP far end on loopback (reported once, after "time_before_dtmf"),
// the relay by INFO to peers that take no RFC 4733, and in-band digits
// turned into RFC 4733 events for converting peers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "codec_test_support.h"
#include "core/named_mutex.h"
#include "media/codecs/g711.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "media/dialog_lookups.h"
#include "media/dtmf_codes.h"
#include "media/rtp_header.h"
#include "media/rtp_receiving.h"
#include "media/rtp_sending.h"
#include "sip/sip_message.h"
#include "tests/hand_clock.h"

namespace {

std::vector<sip_message>& relay_sent() {
    static auto* messages = new std::vector<sip_message>;
    return *messages;
}
void relay_record_sent(sip_message&& m) { relay_sent().push_back(std::move(m)); }

str relay_rtp(int marker, int payload_type, uint32_t seq, uint32_t timestamp, const str& payload) {
    str p;
    p += static_cast<char>(0x80);
    p += static_cast<char>((marker ? 0x80 : 0) | payload_type);
    p += static_cast<char>(seq >> 8 & 0xFF);
    p += static_cast<char>(seq & 0xFF);
    for (int k = 3; k >= 0; --k) p += static_cast<char>(timestamp >> (8 * k) & 0xFF);
    p += str("FARS");
    p += payload;
    return p;
}

str relay_event(int code, bool end, int duration) {
    str e;
    e += static_cast<char>(code);
    e += static_cast<char>(end ? 0x8A : 0x0A);
    e += static_cast<char>(duration >> 8 & 0xFF);
    e += static_cast<char>(duration & 0xFF);
    return e;
}

// The digits of the DTMF reports (message 15) among the posted reports.
std::string relay_reported_digits() {
    std::string digits;
    for (const auto& [type, payload] : take_reports()) {
        if (type != 15) continue;
        str rest(payload.c_str(), static_cast<int>(payload.size()));
        int tag = 0;
        str item;
        while (msg_next_item(rest, tag, item))
            if (tag == static_cast<int>(msg_tag::digit)) digits += std::string(item.view());
    }
    return digits;
}

// PCMU of a keypad digit's two tones, `ms` long, from sample `start`.
str relay_dtmf_pcmu(double low, double high, int ms, int start) {
    std::vector<int16_t> s(static_cast<size_t>(ms * 8));
    for (size_t i = 0; i < s.size(); ++i) {
        double t = static_cast<double>(start + static_cast<int>(i)) / 8000.0;
        s[i] = static_cast<int16_t>(std::lround(6000 * (std::sin(2 * M_PI * low * t) + std::sin(2 * M_PI * high * t))));
    }
    return linear_to_ulaw(str(s.data(), static_cast<int>(s.size() * 2)));
}

struct dtmf_relay : ::testing::Test {
    udp_socket far_a, far_b;
    static void SetUpTestSuite() {
        register_codecs();
        if (call_ports.empty()) create_call_ports();
    }
    void SetUp() override {
        use_hand_clock();
        srv_run_mutex.lock("dtmf_relay_test", 1);
        for (int32_t i = 0; i < call_port_count; ++i)
            if (!call_ports[static_cast<size_t>(i)].is_free()) erase_call_port(i);
        call_port_map.clear();
        stop_rtp_clock();
        while (rtp_thread_queue.size() > 0) rtp_thread_queue.next();
        call_port_message_sender = relay_record_sent;
        relay_sent().clear();
        server_setting("time_before_dtmf", "330");
        server_setting("dtmf_gain", "512");
        take_reports();
        ASSERT_TRUE(far_a.open(0, str("127.0.0.1")));
        ASSERT_TRUE(far_b.open(0, str("127.0.0.1")));
    }
    void TearDown() override {
        for (int32_t i = 0; i < call_port_count; ++i)
            if (!call_ports[static_cast<size_t>(i)].is_free()) erase_call_port(i);
        call_port_map.clear();
        stop_rtp_clock();
        while (rtp_thread_queue.size() > 0) rtp_thread_queue.next();
        relay_sent().clear();
        server_setting("time_before_dtmf", "330");
        srv_run_mutex.unlock("dtmf_relay_test", 1);
    }
    // An answered PCMU port with ptime 20 towards `far`, in a dialog that
    // can send requests.
    call_port& port(const char* call_id, udp_socket& far, bool telephone_event) {
        int32_t i = allocate_call_port(str(call_id), str("tag"));
        call_port& p = call_ports[static_cast<size_t>(i)];
        p.prepare_dialog(str(call_id));
        p.port_range_begin = 43000;
        p.port_range_end = 44000;
        p.allocate_ports();
        p.call_state = 200;
        p.srtp_tx_key.clear();
        p.ptime = 20;
        p.codec = codec_pcmu;
        add_payload_mapping(p.payload_maps, 0, codec_pcmu);
        if (telephone_event) add_payload_mapping(p.payload_maps, 101, codec_te8000);
        p.sdp_media_adr = ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), far.local_port());
        p.update_rtp_dest();
        p.local_party = name_addr(str("<sip:pbx@pbx.test>;tag=tag"));
        p.remote_party = name_addr(str("<sip:far@far.test>"));
        p.set_initial_route({name_addr(str("<sip:far@far.test>"))}, str(), str());
        return p;
    }
    static void deliver(call_port& p, const str& datagram, const udp_socket& from) {
        p.on_rtp(datagram, ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), from.local_port()), clock_ns());
    }
    // The DTMF INFO requests sent, as their Signal characters.
    static std::string info_signals() {
        std::string out;
        for (const sip_message& m : relay_sent()) {
            if (m.method != "INFO" || m.bodies().empty()) continue;
            const sip_body_part& b = m.bodies().at(0);
            if (b.content_type == "application/dtmf-relay" && b.texts.at(0).length() > 8)
                out += static_cast<char>(b.texts.at(0).at(8));
        }
        return out;
    }
};

}  // namespace

// Report characters: codes and characters, the codes 12-15 never reported.
TEST(dtmf_codes, report_characters) {
    const std::pair<int32_t, int32_t> cases[] = {
        {0, '0'}, {9, '9'},   {10, '*'}, {11, '#'}, {12, 0},   {13, 0},   {15, 0},    {16, 'R'}, {31, 'S'},
        {'5', '5'}, {'*', '*'}, {'#', '#'}, {'F', 'F'}, {'A', 0}, {17, 0}, {-1, 0},  {30, 0},   {255, 0},
    };
    for (const auto& [event, character] : cases) EXPECT_EQ(dtmf_report_character(event), character) << event;
}

TEST(dtmf_codes, keypad_codes) {
    const std::pair<char, int32_t> cases[] = {{'0', 0}, {'9', 9}, {'*', 10}, {'#', 11}, {'A', 12}, {'D', 15},
                                              {'a', -1}, {'F', -1}, {' ', -1}, {'?', -1}, {'E', -1}};
    for (const auto& [c, code] : cases) EXPECT_EQ(dtmf_event_code(c), code) << c;
}

// Signal lines of a dtmf-relay body; other lines are ignored.
TEST(dtmf_codes, relay_bodies) {
    struct body_case {
        const char* body;
        std::vector<int32_t> codes;
    };
    const body_case cases[] = {
        {"Signal=5\r\nDuration=160\r\n", {5}},
        {"Signal=*", {10}},
        {"Signal=#", {11}},
        {"Signal=B", {13}},
        {"Signal=b", {16}},
        {"Signal=12", {12}},
        {"Signal =5", {}},
        {"signal=5", {}},
        {"Signal= \t5 \r\n", {5}},
        {"Signal=5=6", {5}},
        {"Signal=-3", {-3}},
        {"Signal=2147483647", {2147483647}},
        {"Signal=2147483648", {16}},
        {"Signal=-2147483648", {-2147483648LL}},
        {"Signal=99999999999999999999", {16}},
        {"Signal=", {16}},
        {"Signal=1a", {16}},
        {"Signal=AB", {16}},
        {"Signal=-", {16}},
        {"Signal=1\rSignal=2\nSignal=3\r\nSignal=4\n\rSignal=#", {1, 2, 3, 4, 11}},
        {"Duration=160\nSignal=9", {9}},
        {"", {}},
    };
    for (const body_case& c : cases) EXPECT_EQ(parse_dtmf_relay_body(str(c.body)), c.codes) << c.body;
    std::string many;
    for (int k = 0; k < 200; ++k) many += "Signal=1\n";
    EXPECT_EQ(parse_dtmf_relay_body(str(many.c_str())).size(), static_cast<size_t>(dtmf_relay_max_codes));
}

// Received RFC 4733 events: one report per event whatever the number of
// packets, none of 12-15, none before "time_before_dtmf" ms of media.
TEST_F(dtmf_relay, rfc4733_events_are_reported_once_after_the_guard_time) {
    call_port& a = port("rx-a", far_a, true);
    a.rfc4733_payload_types.push_back(101);
    uint16_t seq = 1;
    uint32_t ts = 1000;
    auto send_event = [&](int code) {
        ts += 1600;
        for (int d = 160; d <= 480; d += 160) deliver(a, relay_rtp(d == 160, 101, seq++, ts, relay_event(code, false, d)), far_a);
        for (int k = 0; k < 3; ++k) deliver(a, relay_rtp(0, 101, seq++, ts, relay_event(code, true, 480)), far_a);
    };
    // 6 packets of 20 ms each: below the 330 ms guard.
    send_event(5);
    EXPECT_EQ(relay_reported_digits(), "");
    for (int k = 0; k < 12; ++k) deliver(a, relay_rtp(0, 0, seq++, ts += 160, str(static_cast<char>(0xFF), 160)), far_a);
    for (int code : {5, 11, 12, 13, 14, 15, 16, 0, 10}) send_event(code);
    EXPECT_EQ(relay_reported_digits(), "5#R0*");
    // Without report_dtmf nothing is reported.
    a.report_dtmf = false;
    send_event(7);
    EXPECT_EQ(relay_reported_digits(), "");
}

TEST_F(dtmf_relay, guard_time_zero_reports_the_first_event) {
    server_setting("time_before_dtmf", "0");
    call_port& a = port("g0-a", far_a, true);
    a.rfc4733_payload_types.push_back(101);
    deliver(a, relay_rtp(1, 101, 1, 100, relay_event(3, false, 160)), far_a);
    deliver(a, relay_rtp(0, 101, 2, 100, relay_event(3, true, 320)), far_a);
    EXPECT_EQ(relay_reported_digits(), "3");
}

// Relay by INFO: only to peers that announced "telephone-event" in
// Allow-Events and have no payload type for it at their clock rate.
TEST_F(dtmf_relay, events_are_relayed_by_info_to_peers_without_rfc4733) {
    struct peer_case {
        const char* name;
        bool allow_events;
        bool payload_type;
        int32_t codec;
        bool info;
    };
    const peer_case cases[] = {
        {"announced, no event type", true, false, codec_pcmu, true},
        {"announced, event type", true, true, codec_pcmu, false},
        {"not announced", false, false, codec_pcmu, false},
        {"opus peer with only the 8 kHz event type", true, true, codec_opus, true},
    };
    server_setting("time_before_dtmf", "0");
    for (const peer_case& c : cases) {
        call_port& a = port("info-a", far_a, true);
        call_port& b = port("info-b", far_b, c.payload_type);
        b.peer_telephone_event = c.allow_events;
        b.codec = c.codec;
        a.set_rtp_dest({b.index});
        a.rfc4733_payload_types.push_back(101);
        relay_sent().clear();
        deliver(a, relay_rtp(1, 101, 1, 100, relay_event(11, false, 160)), far_a);
        deliver(a, relay_rtp(0, 101, 2, 100, relay_event(11, false, 320)), far_a);
        EXPECT_EQ(info_signals(), c.info ? "#" : "") << c.name;
        EXPECT_EQ(relay_reported_digits(), "#") << c.name;
        erase_call_port(a.index);
        erase_call_port(b.index);
        call_port_map.clear();
    }
}

TEST_F(dtmf_relay, info_bodies_go_to_every_peer) {
    call_port& a = port("body-a", far_a, true);
    call_port& b = port("body-b", far_b, true);
    udp_socket far_c;
    ASSERT_TRUE(far_c.open(0, str("127.0.0.1")));
    call_port& c = port("body-c", far_c, true);
    a.set_rtp_dest({b.index, c.index});
    a.relay_aoc_info(str("<aoc/>"));
    a.relay_text_info(str("hello"));
    ASSERT_EQ(relay_sent().size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        const sip_body_part& part = relay_sent()[k].bodies().at(0);
        EXPECT_EQ(std::string(part.content_type.view()), k < 2 ? "application/vnd.etsi.aoc+xml" : "text/plain");
        EXPECT_EQ(std::string(part.texts.at(0).view()), k < 2 ? "<aoc/>" : "hello");
    }
}

// In-band digits: reported once per detection, relayed by INFO, and the
// packets turned into events for a converting peer: durations grow by 80
// per 10 ms of audio and the first packet without a digit ends the event.
TEST_F(dtmf_relay, inband_digits_are_reported_and_converted) {
    server_setting("time_before_dtmf", "0");
    call_port& a = port("ib-a", far_a, false);
    call_port& b = port("ib-b", far_b, true);
    a.inband_dtmf = true;
    a.ptime = 10;
    b.convert_dtmf = true;
    b.peer_telephone_event = true;
    a.set_rtp_dest({b.index});
    uint16_t seq = 1;
    uint32_t ts = 8000;
    std::vector<received_rtp> converted;
    int sample = 0;
    auto feed = [&](const str& pcmu) {
        received_rtp r;
        r.codec = codec_pcmu;
        r.timestamp = ts;
        str decoded = ulaw_to_linear(pcmu);
        a.detect_inband_dtmf(decoded);
        a.convert_inband_dtmf(r, decoded.length());
        if (is_telephone_event(r.codec)) converted.push_back(r);
        ts += 80;
        ++seq;
        sample += 80;
    };
    str silence(static_cast<char>(0xFF), 80);
    for (int k = 0; k < 4; ++k) feed(silence);
    for (int k = 0; k < 10; ++k) feed(relay_dtmf_pcmu(770, 1336, 10, sample));  // '5', 100 ms
    for (int k = 0; k < 4; ++k) feed(silence);
    EXPECT_EQ(relay_reported_digits(), "5");
    ASSERT_GE(converted.size(), 3u);
    const received_rtp& last = converted.back();
    EXPECT_EQ(last.codec, codec_te8000);
    EXPECT_EQ(last.payload.at(0), 5);
    EXPECT_EQ(last.payload.at(1), 0x8A);
    for (size_t k = 0; k + 1 < converted.size(); ++k) {
        EXPECT_EQ(converted[k].payload.at(1), 0x0A) << k;
        EXPECT_EQ(static_cast<int>(rtp_u16(converted[k].payload, 2)), 80 * static_cast<int>(k + 1)) << k;
        EXPECT_EQ(converted[k].timestamp, converted[0].timestamp);
    }
    EXPECT_EQ(rtp_u16(last.payload, 2), rtp_u16(converted[converted.size() - 2].payload, 2));
    EXPECT_EQ(a.tx_event_code, -1);
    EXPECT_EQ(a.tx_event_duration, 0);
}

// The generated event's states, packet by packet, with the digit the
// detector holds set by hand: a digit straight after another ends the old
// one in the first packet of the new one; an Opus peer takes the 48 kHz
// event codec; no digit and no event leaves the audio alone.
TEST_F(dtmf_relay, conversion_states) {
    call_port& a = port("cv-a", far_a, false);
    call_port& b = port("cv-b", far_b, true);
    b.convert_dtmf = true;
    a.set_rtp_dest({b.index});
    struct step {
        char held;
        bool event;
        int code;
        int flags;
        int duration;
        uint32_t timestamp;
    };
    const step steps[] = {
        {'?', false, 0, 0, 0, 0},          {'1', true, 1, 0x0A, 160, 400},   {'1', true, 1, 0x0A, 320, 400},
        {'2', true, 2, 0x8A, 160, 800},    {'2', true, 2, 0x0A, 320, 800},   {' ', true, 2, 0x8A, 320, 800},
        {'F', false, 0, 0, 0, 0},          {'#', true, 11, 0x0A, 160, 1600},
    };
    uint32_t ts = 0;
    for (const step& s : steps) {
        ts += 200;
        a.dtmf_detector.recent = {s.held, s.held, s.held};
        received_rtp r;
        r.codec = codec_pcmu;
        r.timestamp = ts;
        r.payload = str("audio");
        a.convert_inband_dtmf(r, 320);
        if (!s.event) {
            EXPECT_EQ(r.codec, codec_pcmu) << s.held;
            EXPECT_EQ(r.payload, str("audio")) << s.held;
            continue;
        }
        EXPECT_EQ(r.codec, codec_te8000) << s.held;
        EXPECT_EQ(r.payload, relay_event(s.code, s.flags == 0x8A, s.duration)) << s.held << " at " << ts;
        EXPECT_EQ(r.timestamp, s.timestamp) << s.held;
    }
    // An Opus peer: the 48 kHz event codec.
    b.codec = codec_opus;
    a.dtmf_detector.recent = {'9', '9', '9'};
    received_rtp r;
    r.codec = codec_pcmu;
    a.convert_inband_dtmf(r, 160);
    EXPECT_EQ(r.codec, codec_te48000);
    // Two converting peers advance the event once per packet.
    udp_socket far_c;
    ASSERT_TRUE(far_c.open(0, str("127.0.0.1")));
    call_port& c = port("cv-c", far_c, true);
    c.convert_dtmf = true;
    a.set_rtp_dest({b.index, c.index});
    int before = a.tx_event_duration;
    received_rtp again;
    again.codec = codec_pcmu;
    a.convert_inband_dtmf(again, 160);
    EXPECT_EQ(a.tx_event_duration, before + 80);
    // Without a converting peer nothing changes.
    b.convert_dtmf = false;
    c.convert_dtmf = false;
    received_rtp untouched;
    untouched.codec = codec_pcmu;
    untouched.payload = str("audio");
    a.convert_inband_dtmf(untouched, 160);
    EXPECT_EQ(untouched.payload, str("audio"));
}

// The whole path on loopback: an in-band '5' in PCMU from the far end of
// port a reaches the far end of the converting port b as RFC 4733 events of
// code 5 that end with end packets, and the control half hears it once.
TEST_F(dtmf_relay, inband_digit_reaches_a_converting_peer_as_events) {
    server_setting("time_before_dtmf", "0");
    call_port& a = port("e2e-a", far_a, false);
    call_port& b = port("e2e-b", far_b, true);
    a.inband_dtmf = true;
    b.convert_dtmf = true;
    a.set_rtp_dest({b.index});
    b.set_rtp_dest({a.index});
    start_sending(b);
    auto run_ms = [](int ms) {
        for (int t = 0; t < ms; t += 10) {
            advance_clock_ms(10);
            run_due_timers(rtp_thread_queue);
        }
    };
    uint16_t seq = 10;
    uint32_t ts = 16000;
    int sample = 0;
    str silence(static_cast<char>(0xFF), 160);
    auto send = [&](const str& pcmu) {
        deliver(a, relay_rtp(0, 0, seq++, ts, pcmu), far_a);
        ts += 160;
        sample += 160;
        run_ms(20);
    };
    for (int k = 0; k < 5; ++k) send(silence);
    for (int k = 0; k < 10; ++k) send(relay_dtmf_pcmu(770, 1336, 20, sample));
    for (int k = 0; k < 8; ++k) send(silence);
    EXPECT_EQ(relay_reported_digits(), "5");
    EXPECT_EQ(info_signals(), "");
    int events = 0;
    int ends = 0;
    str data;
    ip_adr from;
    while (far_b.receive(data, from)) {
        if (data.length() < 16 || (data.at(1) & 0x7F) != 101) continue;
        EXPECT_EQ(data.at(12), 5);
        if (data.at(13) & 0x80)
            ++ends;
        else
            ++events;
    }
    EXPECT_GE(events, 3);
    EXPECT_EQ(ends, 3);
}

// A peer in pass-through mode gets an event as the far end sent it: the
// marker on its first packet and all three copies of its end packet with
// one sequence number (RFC 4733 section 2.5.1.4), while a repeated audio
// packet is still dropped; the event is reported once.
TEST_F(dtmf_relay, pass_through_keeps_the_repeated_end_packets) {
    server_setting("time_before_dtmf", "0");
    call_port& a = port("pt-a", far_a, true);
    call_port& b = port("pt-b", far_b, true);
    a.set_rtp_dest({b.index});
    b.pt_mode = 1;
    str audio(static_cast<char>(0xFF), 160);
    deliver(a, relay_rtp(0, 0, 1, 100, audio), far_a);
    deliver(a, relay_rtp(0, 0, 1, 100, audio), far_a);  // a repeat: dropped
    deliver(a, relay_rtp(1, 101, 2, 260, relay_event(7, false, 160)), far_a);
    deliver(a, relay_rtp(0, 101, 3, 260, relay_event(7, false, 320)), far_a);
    for (int k = 0; k < 3; ++k) deliver(a, relay_rtp(0, 101, 4, 260, relay_event(7, true, 480)), far_a);
    EXPECT_EQ(relay_reported_digits(), "7");
    int audio_packets = 0;
    std::vector<std::string> events;  // "<marker><end> <seq>"
    str data;
    ip_adr from;
    while (far_b.receive(data, from)) {
        if (data.length() < 16) continue;
        int type = data.at(1) & 0x7F;
        if (type == 0) ++audio_packets;
        if (type != 101) continue;
        int seq = (data.at(2) & 0xFF) << 8 | (data.at(3) & 0xFF);
        events.push_back(std::string(data.at(1) & 0x80 ? "M" : "-") + (data.at(13) & 0x80 ? "E " : "- ") +
                         std::to_string(seq));
    }
    EXPECT_EQ(audio_packets, 1);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].substr(0, 2), "M-");
    EXPECT_EQ(events[1].substr(0, 2), "--");
    EXPECT_EQ(events[2].substr(0, 2), "-E");
    EXPECT_EQ(events[2], events[3]);
    EXPECT_EQ(events[3], events[4]);
}
