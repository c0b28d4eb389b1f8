// T.38 packets: the UDPTL packets and IFP shapes we send, the pacing of
// HDLC frames, the reading of received datagrams with their redundancy,
// and IFP packets exchanged with spandsp's T.38 core in both directions
// (framed in UDPTL by a framer of the test's own, with losses).
#include <gtest/gtest.h>

extern "C" {
#include <spandsp.h>
}

#include <string>
#include <vector>

#include "media/fax/t38_packets.h"
#include "tests/log_capture.h"
#include "tests/media/fax_test_util.h"

namespace {


// Puts a space before each octet but the first, so an expected string has no trailing space and
// empty input gives an empty string. Octets 0x0a 0xff give "0a ff".
std::string hex_octets(const str& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < s.length(); ++i) {
        if (i) out += ' ';
        out += digits[s.at(i) >> 4];
        out += digits[s.at(i) & 15];
    }
    return out;
}

// What the receiving session is handed, in order.
struct recorder : t38_packet_sink {
    // One entry per callback, kept in order across datagrams. The word in front tells which
    // callback ran, so a wrong order shows up as well as wrong octets.
    std::vector<std::string> events;
    void receive_hdlc(const str& octets, bool frame_end) override {
        // The space belongs to the prefix, so a frame end without octets is recorded as "end " and
        // the expected lists need that trailing space.
        events.push_back((frame_end ? "end " : "hdlc ") + hex_octets(octets));
    }
    void receive_t4_bits(const str& octets) override { events.push_back("t4 " + hex_octets(octets)); }
    void receive_t4_end(const str& octets) override { events.push_back("t4end " + hex_octets(octets)); }
};

// The primary IFP packet of a UDPTL packet we built.
str primary_of(const str& udptl) {
    // Octets 0 and 1 are the sequence number, octet 2 is the primary's length and the primary
    // starts at 3: "00 01 01 04 ..." gives "04". One length octet is enough only for primaries
    // under 128 octets, which these tests keep to.
    return udptl.substr(3, udptl.at(2));
}

TEST(t38_send, indicators_and_redundancy) {
    t38_packets p;
    p.clear();
    p.send_t30_indicator(t38_indicator::no_signal);
    // Sequence number 0, length 1, the indicator octet 00, then 00 for redundancy as the error
    // recovery and 00 for no earlier packets.
    EXPECT_EQ(hex_octets(p.output()), "00 00 01 00 00 00");
    p.send_t30_indicator(t38_indicator::ced);
    EXPECT_EQ(hex_octets(p.output()), "00 01 01 04 00 01 01 00");
    p.send_t30_indicator(t38_indicator::v21_preamble);
    p.send_t30_indicator(t38_indicator::v29_9600_training);
    // The earlier packets follow the primary newest first, each with its own length: 06, 04, 00
    // after the primary 0e.
    EXPECT_EQ(hex_octets(p.output()), "00 03 01 0e 00 03 01 06 01 04 01 00");
    p.send_hdlc_fields(octets_of({0x20}));
    // At most three earlier packets are repeated: 0e, 06 and 04 are here, while the 00 of packet 0
    // has dropped out.
    EXPECT_EQ(hex_octets(p.output()), "00 04 03 c0 01 20 00 03 01 0e 01 06 01 04");
    p.send_t4_data(octets_of({1, 2, 3}), 0xE0);
    // The two octets after the field octet hold the data length less one: three octets of data
    // give 00 02, and the single octet below gives 00 00.
    EXPECT_EQ(hex_octets(primary_of(p.output())), "c8 01 e0 00 02 01 02 03");
    p.send_t4_data(octets_of({9}), 0xF0);
    EXPECT_EQ(hex_octets(primary_of(p.output())), "c8 01 f0 00 00 09");
}

TEST(t38_send, sequence_wraps_after_65535) {
    t38_packets p;
    p.clear();
    // Sends numbers 0 to 65535, so the last output starts with ff ff and one more packet has to
    // start again at 00 00.
    for (int i = 0; i < 65536; ++i) p.send_t30_indicator(t38_indicator::no_signal);
    EXPECT_EQ(hex_octets(p.output().left(2)), "ff ff");
    p.send_t30_indicator(t38_indicator::no_signal);
    EXPECT_EQ(hex_octets(p.output().left(2)), "00 00");
}

TEST(t38_send, hdlc_frame_pacing) {
    t38_packets p;
    p.clear();
    p.queue_hdlc_frame(octets_of({0xFF, 0xC8, 0x01}));
    std::vector<std::string> outputs;
    std::vector<bool> done;
    for (int step = 0; step <= 66; ++step) {
        // Each call stands for one 20 ms tick. The output is read after every call because a tick
        // with nothing due shows an empty primary instead of the previous packet.
        done.push_back(p.next_hdlc_packet());
        outputs.push_back(hex_octets(primary_of(p.output())));
    }
    EXPECT_EQ(outputs[9], "");
    EXPECT_EQ(outputs[10], "06");  // V.21 preamble
    EXPECT_EQ(outputs[11], "");
    EXPECT_EQ(outputs[61], "");
    // An octet lasts 26666 microseconds (8 bits at 300 bit/s). With step 62 at 20000, the three
    // octets are due at 0, 26666 and 53332 and the end at 79998, which fall to the ticks at 20000,
    // 40000, 60000 and 80000: steps 62 to 65.
    EXPECT_EQ(outputs[62], "c0 01 80 00 00 ff");
    EXPECT_EQ(outputs[63], "c0 01 80 00 00 c8");
    EXPECT_EQ(outputs[64], "c0 01 80 00 00 01");
    EXPECT_EQ(outputs[65], "c0 01 40");
    EXPECT_EQ(outputs[66], "");
    for (int step = 0; step < 66; ++step) EXPECT_FALSE(done[static_cast<size_t>(step)]) << step;
    // The call that sends the frame end (step 65) still returns false; the one after it reports
    // that the queue is finished.
    EXPECT_TRUE(done[66]);
}

TEST(t38_send, two_frames_pause_between_them) {
    t38_packets p;
    p.clear();
    p.queue_hdlc_frames({octets_of({0xFF, 0x13}), octets_of({0xFF, 0x03})});
    // Runs through the initial pause and the preamble, so that the sequence number taken below
    // already counts the preamble and only frame packets are collected.
    for (int step = 0; step < 62; ++step) p.next_hdlc_packet();
    std::vector<std::string> sent;  // new packets only, by step
    // The step at which each entry of `sent` went out. Entry 3 opens the second frame: 303332 /
    // 20000 is 15 in integer division, so it is expected at step 77, the tick at 320000
    // microseconds when step 62 is at 20000.
    std::vector<int> when;
    uint32_t last = p.send_sequence();
    // Ends when the queue reports that it is finished; the bound of 200 keeps a queue that never
    // finishes from hanging the test.
    for (int step = 62; step < 200 && !p.next_hdlc_packet(); ++step)
        if (p.send_sequence() != last) {
            last = p.send_sequence();
            sent.push_back(hex_octets(primary_of(p.output())));
            when.push_back(step);
        }
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[2], "c0 01 20");  // more frames follow
    EXPECT_EQ(sent[3], "c0 01 80 00 00 ff");
    EXPECT_EQ(sent[5], "c0 01 40");
    // The second frame is due 250 ms after the first one's end (at 53332
    // microseconds): 303332, taken at the first tick at or after it.
    EXPECT_EQ(when[3], 62 + 303332 / 20000);
}

struct receive_case {
    const char* name;
    uint16_t start;  // the expected sequence number, reached by earlier packets
    str datagram;
    // The return value of receive_udptl, which is not the same as delivery: the case with eight
    // secondaries returns true, yet hands over nothing and leaves the expected number at 0.
    bool accepted;
    uint16_t after;
    std::vector<std::string> events;
};

// Moves a receiver's expected number forward with empty indicator packets.
void advance(t38_packets& p, recorder& r, uint16_t to) {
    for (uint32_t s = 0; s < to; ++s) {
        // The number goes out high octet first, followed by a one-octet no-signal indicator and no
        // secondaries. Indicators cause no events, so the recorder is still empty when the real
        // datagram comes.
        str d = octets_of({static_cast<int>(s >> 8), static_cast<int>(s & 0xFF), 1, 0, 0, 0});
        p.receive_udptl(d, r);
    }
}

TEST(t38_receive, datagram_cases) {
    // Read as UDPTL this would be number 0x8000. It is refused while 0 is expected, whereas the
    // late case below starts with the same two octets and is accepted because 32768 is expected.
    str rtp = octets_of({0x80, 0x00, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // In a field octet the top bit says that a two-octet length (less one) and data follow, so
    // 0x80 0 0 0xFF carries one octet and 0x20 stands alone. In the wrap case 65535 is expected
    // but number 0 arrives; its one secondary stands for 65535 and is delivered first, hence 66
    // before 77 and 1 as the next number.
    const receive_case cases[] = {
        {"hdlc data octet", 0, octets_of({0, 0, 6, 0xC0, 1, 0x80, 0, 0, 0xFF, 0, 0}), true, 1, {"hdlc ff"}},
        {"frame end without data", 0, octets_of({0, 0, 3, 0xC0, 1, 0x20, 0, 0}), true, 1, {"end "}},
        {"t4 data and end", 0, octets_of({0, 0, 6, 0xC8, 1, 0xE0, 0, 0, 0x5A, 0, 0}), true, 1, {"t4 5a"}},
        {"t4 sig end", 0, octets_of({0, 0, 7, 0xC8, 1, 0xF0, 0, 1, 1, 2, 0, 0}), true, 1, {"t4end 01 02"}},
        {"two fields, the last without data", 0, octets_of({0, 0, 8, 0xC0, 2, 0x80, 0, 1, 0xAA, 0xBB, 0x20, 0, 0}), true, 1,
         {"hdlc aa bb", "end "}},
        {"indicator ignored", 0, octets_of({0, 0, 1, 0x06, 0, 0}), true, 1, {}},
        {"RTP refused early", 0, rtp, false, 0, {}},
        {"RTP-like read as UDPTL late", 32768, octets_of({0x80, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true, 32769, {}},
        {"eight secondaries: nothing taken", 0, octets_of({0, 0, 1, 0, 0, 8}), true, 0, {}},
        {"primary cut short", 0, octets_of({0, 0, 9, 0xC0, 1, 0x80, 0, 3, 0x11}), true, 1, {"hdlc 11"}},
        {"a past packet", 5, octets_of({0, 2, 6, 0xC0, 1, 0x80, 0, 0, 0xFF, 0, 0}), true, 5, {}},
        {"wrap: 65535 then 0", 65535, octets_of({0, 0, 6, 0xC0, 1, 0x80, 0, 0, 0x77, 0, 1, 6, 0xC0, 1, 0x80, 0, 0, 0x66}),
         true, 1, {"hdlc 66", "hdlc 77"}},
    };
    for (const receive_case& c : cases) {
        SCOPED_TRACE(c.name);
        t38_packets p;
        p.clear();
        recorder r;
        advance(p, r, c.start);
        // Stops here if the advance went wrong, since the checks below mean nothing from another
        // starting number.
        ASSERT_EQ(p.receive_sequence(), c.start);
        EXPECT_EQ(p.receive_udptl(c.datagram, r), c.accepted);
        EXPECT_EQ(p.receive_sequence(), c.after);
        EXPECT_EQ(r.events, c.events);
    }
}

// spandsp's T.38 core as the sender of IFP packets.
struct spandsp_sender {
    std::vector<str> ifps;
    t38_core_state_t* core = nullptr;
    // Static because spandsp takes a plain C function pointer; the object comes back through the
    // user pointer. Returning 0 reports success.
    static int tx(t38_core_state_t*, void* user, const uint8_t* buf, int len, int) {
        static_cast<spandsp_sender*>(user)->ifps.push_back(str(buf, len));
        return 0;
    }
    // The core keeps `this` as its user pointer and the destructor frees the core, so the object
    // has to stay where it was built and must not be copied.
    spandsp_sender() { core = t38_core_init(nullptr, nullptr, nullptr, nullptr, nullptr, tx, this); }
    ~spandsp_sender() { t38_core_free(core); }
};

// Fills `ifps` with the packets of a short fax session and returns the events a receiver should
// record. The order is preamble (0), five HDLC octets (1 to 5), frame end (6), training (7), three
// image blocks (8 to 10) and image end (11). The two indicators cause no event, so 12 packets give
// 10 events.
std::vector<std::string> spandsp_session_ifps(std::vector<str>& ifps) {
    spandsp_sender s;
    t38_core_send_indicator(s.core, T38_IND_V21_PREAMBLE);
    const uint8_t frame[] = {0xFF, 0x13, 0x80, 0x00, 0xEE};
    for (uint8_t b : frame)
        t38_core_send_data(s.core, T38_DATA_V21, T38_FIELD_HDLC_DATA, &b, 1, T38_PACKET_CATEGORY_CONTROL_DATA);
    t38_core_send_data(s.core, T38_DATA_V21, T38_FIELD_HDLC_FCS_OK_SIG_END, nullptr, 0,
                       T38_PACKET_CATEGORY_CONTROL_DATA_END);
    t38_core_send_indicator(s.core, T38_IND_V29_9600_TRAINING);
    std::vector<uint8_t> image(24);
    for (int i = 0; i < 24; ++i) image[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
    // The three blocks are identical on purpose of the check below: each must still give its own
    // event, so a receiver has to tell repeats by sequence number and not by content.
    for (int round = 0; round < 3; ++round)
        t38_core_send_data(s.core, T38_DATA_V29_9600, T38_FIELD_T4_NON_ECM_DATA, image.data(), 24,
                           T38_PACKET_CATEGORY_IMAGE_DATA);
    t38_core_send_data(s.core, T38_DATA_V29_9600, T38_FIELD_T4_NON_ECM_SIG_END, image.data(), 5,
                       T38_PACKET_CATEGORY_IMAGE_DATA_END);
    ifps = s.ifps;
    str all24(image.data(), 24), first5(image.data(), 5);
    return {"hdlc ff", "hdlc 13", "hdlc 80", "hdlc 00", "hdlc ee", "end ", "t4 " + hex_octets(all24), "t4 " + hex_octets(all24),
            "t4 " + hex_octets(all24), "t4end " + hex_octets(first5)};
}

TEST(t38_receive, spandsp_packets_with_losses_recovered_from_redundancy) {
    std::vector<str> ifps;
    std::vector<std::string> expected = spandsp_session_ifps(ifps);
    // The loss lists reach index 8, and a loss can be restored only if a later datagram arrives.
    ASSERT_GE(ifps.size(), 12u);
    // Lost datagrams, by index: none, one, two, three in a row (all
    // restored from the next datagram), two separate losses.
    const std::vector<std::vector<size_t>> losses = {{}, {3}, {3, 4}, {2, 3, 4}, {1, 8}, {6, 7, 8}};
    for (const auto& lost : losses) {
        SCOPED_TRACE(::testing::PrintToString(lost));
        udptl_framer framer;
        t38_packets p;
        p.clear();
        recorder r;
        log_capture log(log_category::media, 5);
        for (size_t i = 0; i < ifps.size(); ++i) {
            // Lost packets are framed too, so that they take their sequence number and appear as
            // redundancy in the datagrams after them.
            str d = framer.frame(ifps[i]);
            if (std::find(lost.begin(), lost.end(), i) == lost.end()) {
                EXPECT_TRUE(p.receive_udptl(d, r));
            }
        }
        EXPECT_EQ(r.events, expected);
        EXPECT_EQ(log.text().find("lost"), std::string::npos);
    }
}

TEST(t38_receive, longer_loss_is_logged_and_reception_goes_on) {
    std::vector<str> ifps;
    std::vector<std::string> expected = spandsp_session_ifps(ifps);
    udptl_framer framer;
    t38_packets p;
    p.clear();
    // The 9 is the port number that the expected log line starts with.
    p.set_log_context(9, 0);
    recorder r;
    log_capture log(log_category::media, 5);
    // Four in a row: the packet after them carries only the last three.
    for (size_t i = 0; i < ifps.size(); ++i) {
        str d = framer.frame(ifps[i]);
        // Drops 2 to 5. Datagram 6 repeats 3, 4 and 5, so only 2 is gone, which the log reports as
        // "2 to 2".
        if (i < 2 || i > 5) p.receive_udptl(d, r);
    }
    EXPECT_NE(log.text().find("Port 9: T.38 packets 2 to 2 lost"), std::string::npos) << log.text();
    // Datagram 2 (the second HDLC octet, after the indicator) is lost.
    std::vector<std::string> without = expected;
    // Datagram 0 is an indicator without an event, so datagram 2 is event 1, "hdlc 13".
    without.erase(without.begin() + 1);
    EXPECT_EQ(r.events, without);
}

TEST(t38_receive, peer_starting_past_zero) {
    t38_packets p;
    p.clear();
    recorder r;
    log_capture log(log_category::media, 5);
    // Number 0x1234 arrives while 0 is expected and no secondaries fill the gap; the packet is
    // still delivered and counting goes on from it.
    EXPECT_TRUE(p.receive_udptl(octets_of({0x12, 0x34, 6, 0xC0, 1, 0x80, 0, 0, 0x42, 0, 0}), r));
    EXPECT_EQ(r.events, std::vector<std::string>{"hdlc 42"});
    EXPECT_EQ(p.receive_sequence(), 0x1235);
}

// Our IFP packets read by spandsp's T.38 core.
struct spandsp_receiver {
    std::vector<std::string> events;
    t38_core_state_t* core = nullptr;
    static int indicator(t38_core_state_t*, void* user, int ind) {
        static_cast<spandsp_receiver*>(user)->events.push_back("indicator " + std::to_string(ind));
        return 0;
    }
    static int data(t38_core_state_t*, void* user, int data_type, int field_type, const uint8_t* buf, int len) {
        // An entry holds the data type, the field type and the octets. A field without data leaves
        // a trailing space, which the expected list has too.
        static_cast<spandsp_receiver*>(user)->events.push_back(
            "data " + std::to_string(data_type) + " " + std::to_string(field_type) + " " +
            hex_octets(len > 0 ? str(buf, len) : str()));
        return 0;
    }
    spandsp_receiver() { core = t38_core_init(nullptr, indicator, data, nullptr, this, nullptr, nullptr); }
    ~spandsp_receiver() { t38_core_free(core); }
    // Hands over only the primary, with the sequence number rebuilt from the first two octets,
    // because the core reads bare IFP packets without UDPTL framing. Secondaries are ignored, so
    // this has to be called after every single send.
    void take(const str& udptl) {
        str ifp = primary_of(udptl);
        uint16_t seq = static_cast<uint16_t>((udptl.at(0) << 8) | udptl.at(1));
        t38_core_rx_ifp_packet(core, reinterpret_cast<const uint8_t*>(ifp.c_str()), ifp.length(), seq);
    }
};

TEST(t38_send, spandsp_reads_our_ifp_packets) {
    t38_packets p;
    p.clear();
    spandsp_receiver s;
    p.send_t30_indicator(t38_indicator::ced);
    s.take(p.output());
    p.send_t30_indicator(t38_indicator::v21_preamble);
    s.take(p.output());
    // The caller builds the whole field here, including its length less one, while send_t4_data
    // below gets the bare octets and adds the length itself.
    p.send_hdlc_fields(octets_of({0x80, 0, 0, 0xFF}));
    s.take(p.output());
    p.send_hdlc_fields(octets_of({0x20}));
    s.take(p.output());
    p.send_hdlc_fields(octets_of({0x40}));
    s.take(p.output());
    p.send_t30_indicator(t38_indicator::v29_9600_training);
    s.take(p.output());
    p.send_t4_data(octets_of({1, 2, 3, 4}), 0xE0);
    s.take(p.output());
    p.send_t4_data(octets_of({5}), 0xF0);
    s.take(p.output());
    p.send_t30_indicator(t38_indicator::no_signal);
    s.take(p.output());
    const std::string v21 = std::to_string(T38_DATA_V21), v29 = std::to_string(T38_DATA_V29_9600);
    // The field octets and spandsp's names pair up as 0x80 data, 0x20 good checksum, 0x40 good
    // checksum with signal end, 0xE0 image data and 0xF0 image signal end.
    const std::vector<std::string> expected = {
        "indicator " + std::to_string(T38_IND_CED),
        "indicator " + std::to_string(T38_IND_V21_PREAMBLE),
        "data " + v21 + " " + std::to_string(T38_FIELD_HDLC_DATA) + " ff",
        "data " + v21 + " " + std::to_string(T38_FIELD_HDLC_FCS_OK) + " ",
        "data " + v21 + " " + std::to_string(T38_FIELD_HDLC_FCS_OK_SIG_END) + " ",
        "indicator " + std::to_string(T38_IND_V29_9600_TRAINING),
        "data " + v29 + " " + std::to_string(T38_FIELD_T4_NON_ECM_DATA) + " 01 02 03 04",
        "data " + v29 + " " + std::to_string(T38_FIELD_T4_NON_ECM_SIG_END) + " 05",
        "indicator " + std::to_string(T38_IND_NO_SIGNAL),
    };
    EXPECT_EQ(s.events, expected);
}

}  // namespace
