// The T.30 procedure of the T.38 fax session: the tick schedule of both
// roles, the frames it sends and reads, its counters and progress reports,
// the wait for DCS on the hand clock, and whole faxes exchanged with
// spandsp's T.38 terminal in both directions (IFP packets framed in UDPTL,
// pages compared with the source through the PDF and spandsp's TIFF).
#include <gtest/gtest.h>

extern "C" {
#include <spandsp.h>
}

#include <string>
#include <vector>

#include "media/fax/hdlc.h"
#include "media/fax/t38_session.h"
#include "media/fax/t4_encoder.h"
#include "tests/hand_clock.h"
#include "tests/log_capture.h"
#include "tests/media/fax_test_util.h"
#include "tests/run_command.h"

namespace {

// What the session hands out: file chunks and progress reports.
struct session_output_recorder : fax_output {
    struct chunk {
        int32_t domain;
        std::string label, name;
        str data;
        bool first, last;
    };
    std::vector<chunk> chunks;
    std::vector<std::string> progress;
    void write_chunk(int32_t domain, const str& label, const str& name, const str& data, bool first,
                     bool last) override {
        chunks.push_back({domain, std::string(label.view()), std::string(name.view()), data, first, last});
    }
    void post_progress(int32_t port, const str& state, const str& sent, const str& pages,
                       const str& percent) override {
        progress.push_back(std::to_string(port) + " " + std::string(state.view()) + " " + std::string(sent.view()) +
                           "/" + std::string(pages.view()) + " " + std::string(percent.view()));
    }
    str file() const {
        str all;
        for (const chunk& c : chunks) all += c.data;
        return all;
    }
};

str primary_ifp(const str& udptl) {
    return udptl.substr(3, udptl.at(2));
}

std::string hex_of(const str& s) {
    std::string out;
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < s.length(); ++i) {
        if (i) out += ' ';
        out += digits[s.at(i) >> 4];
        out += digits[s.at(i) & 15];
    }
    return out;
}

// Ticks until the state is left or the bound is reached; the primary IFP
// packets of new UDPTL packets by tick.
struct tick_trace {
    std::vector<std::pair<int, std::string>> sent;
};
tick_trace run_ticks(t38_session& s, int ticks) {
    tick_trace trace;
    int last_sequence = -1;
    for (int i = 0; i < ticks; ++i) {
        str out = s.next_t38_packet();
        if (out.empty()) continue;
        int sequence = (out.at(0) << 8) | out.at(1);
        if (sequence != last_sequence) trace.sent.push_back({i, hex_of(primary_ifp(out))});
        last_sequence = sequence;
    }
    return trace;
}

// The HDLC frames a trace carries, octets joined; each ends at its marker.
std::vector<std::string> frames_of(const tick_trace& trace) {
    std::vector<std::string> frames;
    std::string current;
    for (const auto& [tick, ifp] : trace.sent) {
        if (ifp.rfind("c0 01 80 00 00 ", 0) == 0) {
            current += (current.empty() ? "" : " ") + ifp.substr(15);
        } else if (ifp == "c0 01 20" || ifp == "c0 01 40") {
            frames.push_back(current);
            current.clear();
        }
    }
    return frames;
}

TEST(t38_session, start_schedules_of_the_roles) {
    struct schedule_case {
        const char* name;
        bool ced;
        bool pages;
        int ticks;
        std::vector<std::pair<int, std::string>> first;  // the first packets with their ticks
        t38_state after;
    };
    const schedule_case cases[] = {
        {"receiving without CED: no signal on the 21st tick, DIS queued on the 30th", false, false, 30,
         {{20, "00"}}, t38_state::send_dis},
        {"receiving with CED first", true, false, 190, {{10, "00"}, {20, "04"}, {180, "00"}}, t38_state::send_dis},
        {"sending: no signal on the 11th tick", false, true, 12, {{10, "00"}}, t38_state::receive_dis},
    };
    for (const schedule_case& c : cases) {
        SCOPED_TRACE(c.name);
        t38_session s;
        s.set_port(3, 0);
        s.set_ids(str("12345"), str("fax.pdf"));
        s.set_ced_first(c.ced);
        if (c.pages) s.queue_fax_page(str("page"), 1);
        tick_trace trace = run_ticks(s, c.ticks - 1);
        EXPECT_EQ(trace.sent, c.first);
        EXPECT_EQ(s.state(), t38_state::idle);
        s.next_t38_packet();
        EXPECT_EQ(s.state(), c.after);
    }
}

TEST(t38_session, receiving_sends_csi_and_dis_with_the_local_id) {
    t38_session s;
    s.set_ids(str("12345"), str("fax.pdf"));
    tick_trace trace = run_ticks(s, 30 + 62 + 23 * 3 + 10 + 3 * 20);
    std::vector<std::string> frames = frames_of(trace);
    ASSERT_EQ(frames.size(), 2u);
    // Fifteen blanks (04), then 5, 4, 3, 2, 1 with their bit order reversed.
    std::string identity;
    for (int i = 0; i < 15; ++i) identity += " 04";
    EXPECT_EQ(frames[0], "ff c0 02" + identity + " ac 2c cc 4c 8c");
    EXPECT_EQ(frames[1], "ff c8 01 00 76 1e");
    // The preamble indicator before the first frame; the CSI ends with
    // "more frames follow", the DIS with sig-end.
    EXPECT_EQ(trace.sent[1].second, "06");
    EXPECT_EQ(s.state(), t38_state::receive_dcs);
}

// A frame as the peer's packet layer hands it over, with its frame end.
void give_frame(t38_session& s, std::initializer_list<int> octets) {
    s.receive_hdlc(octets_of(octets), false);
    s.receive_hdlc(str(), true);
}

TEST(t38_session, received_frames) {
    log_capture log(log_category::media, 9);
    t38_session s;
    s.set_port(4, 0);
    s.set_ids(str("1"), str("f.pdf"));
    // TSI: 16 blanks, then 0, 9, 8, 7 with their bit order reversed.
    str tsi = octets_of({0xFF, 0xC0, 0xC2});
    for (int i = 0; i < 16; ++i) tsi.append(0x04);
    tsi += octets_of({0x0C, 0x9C, 0x1C, 0xEC});
    s.receive_hdlc(tsi, true);
    EXPECT_EQ(std::string(s.remote_id().view()), "7890");
    EXPECT_NE(log.text().find("Port 4: Receive FAX from 7890"), std::string::npos);

    // DCS with a FIF of two octets: training without a page.
    give_frame(s, {0xFF, 0xC8, 0xC1, 0x00, 0x60});
    EXPECT_EQ(s.state(), t38_state::receive_training);
    EXPECT_NE(log.text().find("Port 4: Receive DCS 0060"), std::string::npos) << log.text();

    // Octets before the address octet are dropped; an unknown FCF is
    // consumed without effect; the DIS FIF stays until the next frame end.
    s.set_fax_state(t38_state::receive_dis);
    give_frame(s, {0x12, 0x34, 0xFF, 0xC8, 0x99, 0xFF, 0xC8, 0x01, 0x00, 0x76, 0x1E});
    EXPECT_EQ(s.state(), t38_state::send_dcs);
    EXPECT_NE(log.text().find("Port 4: Dropping first HDLC bytes 1234ffc899ffc801"), std::string::npos) << log.text();
    give_frame(s, {0xFF, 0xC8, 0x21});  // CFR with no page queued
    EXPECT_NE(log.text().find("Port 4: Dropping first HDLC bytes 00761eff"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Port 4: Receive CFR without page"), std::string::npos);
    EXPECT_EQ(s.state(), t38_state::send_dcs);
}

// The DCS that answers a DIS: V.29 at 9600 bit/s and one-dimensional
// coding, with fine resolution only when the DIS offers it (bit 15).
TEST(t38_session, dcs_announces_fine_resolution_when_the_dis_offers_it) {
    struct dis_case {
        int second_octet;
        const char* dcs;
    };
    for (const dis_case& c : {dis_case{0x76, "ff c8 c1 00 62 1f 01 01 01 01 01 01 00"},
                              dis_case{0x74, "ff c8 c1 00 60 1f 01 01 01 01 01 01 00"}}) {
        SCOPED_TRACE(c.second_octet);
        t38_session s;
        s.set_port(6, 0);
        s.set_ids(str("1"), str(""));
        s.queue_fax_page(str(static_cast<unsigned char>(0x11), 100), 1);
        give_frame(s, {0xFF, 0xC8, 0x01, 0x00, c.second_octet, 0x1E});
        ASSERT_EQ(s.state(), t38_state::send_dcs);
        const std::vector<std::string> frames = frames_of(run_ticks(s, 200));
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front(), c.dcs);
    }
}

TEST(t38_session, dis_dump_goes_with_its_line) {
    log_capture log(log_category::media, 4);
    t38_session s;
    s.set_port(5, 0);
    give_frame(s, {0xFF, 0xC8, 0x01, 0x00, 0x76, 0x1E});
    std::string dump;
    {
        named_lock lock(log_lock, "test", 1);
        for (const log_entry& e : global_log().entries)
            if (e.text.view().find("Receive DIS") != std::string_view::npos) dump = std::string(e.attachment.view());
    }
    EXPECT_NE(log.text().find("Port 5: Receive DIS 00761e"), std::string::npos) << log.text();
    EXPECT_EQ(dump,
              "storeAndForward = false\nrealTimeInternetFax = false\nthirdGenerationMobileNetwork = false\n"
              "v8Capabilities = false\noctetsPreferred = false\npolling = false\nreceiverFaxOperation = true\n"
              "dataSignallingRate = 13\nhighResolution = true\ntwoDimensionalCodingCapability = false\n"
              "recordingWidth = 0\nrecordingLengthCapability = 0\nminimumScanLineTime = 0\n");
    EXPECT_EQ(s.state(), t38_state::send_dcs);
}

TEST(t38_session, unended_hdlc_input_is_bounded) {
    log_capture log(log_category::media, 4);
    t38_session s;
    s.set_port(6, 0);
    for (int i = 0; i < 600; ++i) s.receive_hdlc(octets_of({0x11}), false);
    EXPECT_NE(log.text().find("Port 6: Dropping 513 HDLC bytes without frame end"), std::string::npos) << log.text();
    // The 87 octets after the drop go with the next frame end.
    give_frame(s, {0xFF, 0xC8, 0x01});
    EXPECT_EQ(s.state(), t38_state::send_dcs);
}

TEST(t38_session, sending_counters_and_progress) {
    session_output_recorder out;
    t38_session s;
    s.set_port(7, 0);
    s.set_output(&out);
    s.set_ids(str("1"), str(""));
    s.queue_fax_page(str(static_cast<unsigned char>(0x11), 1000), 2);
    s.queue_fax_page(str(static_cast<unsigned char>(0x22), 2000), 2);
    EXPECT_EQ(s.bytes_expected(), 3000u);
    s.set_fax_state(t38_state::receive_cfr);
    give_frame(s, {0xFF, 0xC8, 0x21});
    EXPECT_EQ(s.bytes_expected(), 3288u);
    ASSERT_EQ(s.state(), t38_state::send_page);
    out.progress.clear();
    // The page: 1288 octets at 24 per tick from the 16th tick on.
    tick_trace trace = run_ticks(s, 15 + 1288 / 24 + 1);
    EXPECT_EQ(s.bytes_sent(), 1288u);
    ASSERT_FALSE(out.progress.empty());
    EXPECT_EQ(out.progress.back(), "7 send_page 0/2 39");
    ASSERT_GE(trace.sent.size(), 3u);
    EXPECT_EQ(trace.sent[0].second, "00");  // no signal, the training indicator at T = 5
    EXPECT_EQ(trace.sent[1], (std::pair<int, std::string>{5, "0e"}));
    EXPECT_EQ(trace.sent[2].first, 15);
    EXPECT_EQ(trace.sent.back().second.substr(0, 15), "c8 01 f0 00 0f ");  // the last 16 octets
    s.next_t38_packet();
    EXPECT_EQ(s.state(), t38_state::send_mps);
    EXPECT_EQ(out.progress.back(), "7 send_mps 1/2 39");
    give_frame(s, {0xFF, 0xC8, 0x31});  // MCF
    EXPECT_EQ(s.bytes_expected(), 3576u);
    EXPECT_EQ(s.state(), t38_state::send_page);
    run_ticks(s, 15 + 2288 / 24 + 2);
    EXPECT_EQ(s.state(), t38_state::send_eop);
    EXPECT_EQ(s.pages_sent(), 2);
    EXPECT_FALSE(s.pages_left());
    // A CFR after the last page has nothing to load.
    give_frame(s, {0xFF, 0xC8, 0x21});
    EXPECT_EQ(s.state(), t38_state::send_eop);
    give_frame(s, {0xFF, 0xC8, 0x31});
    EXPECT_EQ(s.state(), t38_state::send_dcn);
    tick_trace dcn = run_ticks(s, 200);
    EXPECT_EQ(frames_of(dcn), std::vector<std::string>{"ff c8 df"});
    EXPECT_EQ(s.state(), t38_state::finished);
    EXPECT_EQ(out.progress.back(), "7 finished 2/2 100");
}

TEST(t38_session, wait_for_dcs_runs_out_four_times) {
    use_hand_clock();
    log_capture log(log_category::media, 4);
    t38_session s;
    s.set_port(8, 0);
    s.set_ids(str("1"), str("f.pdf"));
    int repeats = 0;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 400 && s.state() != t38_state::receive_dcs; ++i) s.next_t38_packet();
        ASSERT_EQ(s.state(), t38_state::receive_dcs);
        s.next_t38_packet();
        EXPECT_EQ(s.state(), t38_state::receive_dcs);
        advance_clock_ms(5001);
        str out = s.next_t38_packet();
        if (round < 3) {
            EXPECT_EQ(s.state(), t38_state::send_dis);
            ++repeats;
        } else {
            EXPECT_TRUE(out.empty());
            EXPECT_TRUE(s.has_failed());
        }
    }
    EXPECT_EQ(repeats, 3);
    EXPECT_NE(log.text().find("Port 8: Receiving FAX failed"), std::string::npos);
    scheduler_clock = CLOCK_MONOTONIC;
}

TEST(t38_session, eop_writes_the_pdf_once) {
    session_output_recorder out;
    t38_session s;
    s.set_port(9, 2);
    s.set_output(&out);
    s.set_ids(str("1"), str("fax/in.pdf"));
    give_frame(s, {0xFF, 0xC8, 0xC1, 0x00, 0x60, 0x1F});
    ASSERT_EQ(s.state(), t38_state::receive_training);
    s.receive_t4_end(str(static_cast<unsigned char>(0), 10));
    ASSERT_EQ(s.state(), t38_state::send_cfr);
    s.set_fax_state(t38_state::receive_fax);
    str page = t4_encoder(str(static_cast<unsigned char>(0), 216 * 3), 1728, 3).encode();
    s.receive_t4_bits(page);
    s.receive_t4_end(str());
    EXPECT_EQ(s.state(), t38_state::receive_next);
    give_frame(s, {0xFF, 0xC8, 0xF4});
    EXPECT_EQ(s.state(), t38_state::send_mcf);
    ASSERT_EQ(out.chunks.size(), 1u);
    EXPECT_EQ(out.chunks[0].domain, 2);
    EXPECT_EQ(out.chunks[0].label, "1");
    EXPECT_EQ(out.chunks[0].name, "fax/in.pdf");
    EXPECT_TRUE(out.chunks[0].first && out.chunks[0].last);
    // A repeated EOP while MCF goes out writes nothing.
    give_frame(s, {0xFF, 0xC8, 0xF4});
    EXPECT_EQ(out.chunks.size(), 1u);
    // One after the MCF went out (the sender missed it) is answered again;
    // the file is not written a second time.
    for (int i = 0; i < 200 && s.state() == t38_state::send_mcf; ++i) s.next_t38_packet();
    ASSERT_EQ(s.state(), t38_state::receive_fax);
    give_frame(s, {0xFF, 0xC8, 0xF4});
    EXPECT_EQ(s.state(), t38_state::send_mcf);
    ASSERT_EQ(out.chunks.size(), 1u);
    ASSERT_TRUE(write_fax_file("once.pdf", out.chunks[0].data));
    int status = 0;
    std::string info = run_command("pdfinfo once.pdf 2>&1", &status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    EXPECT_EQ(info.find("Error"), std::string::npos) << info;
}

TEST(t38_session, large_pdf_is_written_in_chunks) {
    session_output_recorder out;
    str pdf(static_cast<unsigned char>('x'), 2 * fax_file_chunk + 5);
    write_fax_pdf(&out, 4, 3, str("a.pdf"), pdf);
    ASSERT_EQ(out.chunks.size(), 3u);
    EXPECT_TRUE(out.chunks[0].first && !out.chunks[0].last);
    EXPECT_TRUE(!out.chunks[2].first && out.chunks[2].last);
    EXPECT_EQ(out.chunks[2].data.length(), 5);
    EXPECT_EQ(out.chunks[1].label, "3");
    EXPECT_TRUE(out.file() == pdf);
}

// spandsp's T.38 terminal as the far end: its IFP packets are framed in
// UDPTL with redundancy for our session; our packets' primary IFP goes to
// its T.38 core.  Each loop pass is one 20 ms tick on both sides.
struct spandsp_t38_terminal {
    t38_terminal_state_t* terminal = nullptr;
    udptl_framer framer;
    std::vector<str> to_us;
    int completion = -1;
    int last_sequence = -1;
    int lose_every = 0;  // datagrams to us: every n-th is lost (0: none)
    int datagrams = 0;

    static int tx(t38_core_state_t*, void* user, const uint8_t* buf, int len, int) {
        auto* self = static_cast<spandsp_t38_terminal*>(user);
        self->to_us.push_back(self->framer.frame(str(buf, len)));
        return 0;
    }
    static void phase_e(t30_state_t*, void* user, int code) { static_cast<spandsp_t38_terminal*>(user)->completion = code; }

    explicit spandsp_t38_terminal(bool calling) {
        terminal = t38_terminal_init(nullptr, calling, tx, this);
        t30_state_t* t30 = t38_terminal_get_t30_state(terminal);
        t30_set_tx_ident(t30, "4321");
        t30_set_ecm_capability(t30, false);
        t30_set_phase_e_handler(t30, phase_e, this);
    }
    ~spandsp_t38_terminal() { t38_terminal_free(terminal); }
    t30_state_t* t30() { return t38_terminal_get_t30_state(terminal); }

    // Runs both ends until spandsp reports the end of the call and our
    // session reaches `done`, or the bound.
    void run(t38_session& s, t38_state done, int max_ticks) {
        for (int tick = 0; tick < max_ticks; ++tick) {
            str out = s.next_t38_packet();
            if (!out.empty()) {
                int sequence = (out.at(0) << 8) | out.at(1);
                if (sequence != last_sequence) {
                    str ifp = primary_ifp(out);
                    t38_core_rx_ifp_packet(t38_terminal_get_t38_core_state(terminal),
                                           reinterpret_cast<const uint8_t*>(ifp.c_str()), ifp.length(),
                                           static_cast<uint16_t>(sequence));
                    last_sequence = sequence;
                }
            }
            t38_terminal_send_timeout(terminal, 160);
            for (const str& d : to_us)
                if (lose_every == 0 || ++datagrams % lose_every != 0) s.receive_udptl(d);
            to_us.clear();
            if (completion >= 0 && s.state() == done) return;
        }
    }
};

// Standard resolution without loss, and fine resolution with every fourth
// datagram lost (restored from the redundancy of the next one).
TEST(t38_session_spandsp, receives_a_two_page_fax_into_a_pdf) {
    std::vector<test_page> source = {make_test_page(240, 21), make_test_page(120, 22)};
    struct receive_case {
        int lose_every;
        bool fine;
        const char* sizes[2];  // each row 612/1728 points high, twice that at standard resolution
    };
    const receive_case cases[] = {{0, false, {"612 x 170 pts", "612 x 84 pts"}},
                                  {4, true, {"612 x 85 pts", "612 x 42 pts"}}};
    for (const receive_case& c : cases) {
        int lose_every = c.lose_every;
        SCOPED_TRACE(lose_every);
        std::string tiff = "t38_source" + std::to_string(lose_every) + ".tif";
        ASSERT_TRUE(write_tiff_pages(tiff, source, c.fine));
        spandsp_t38_terminal peer(true);
        peer.lose_every = lose_every;
        t30_set_tx_file(peer.t30(), tiff.c_str(), -1, -1);
        session_output_recorder out;
        t38_session s;
        s.set_port(11, 0);
        s.set_output(&out);
        s.set_ids(str("5551234"), str("received.pdf"));
        peer.run(s, t38_state::receive_fax, 6000);
        ASSERT_EQ(peer.completion, T30_ERR_OK) << t30_completion_code_to_str(peer.completion);
        EXPECT_EQ(std::string(s.remote_id().view()), "4321");
        ASSERT_FALSE(out.chunks.empty());
        EXPECT_EQ(out.chunks[0].label, "2");
        std::string pdf = "received" + std::to_string(lose_every) + ".pdf";
        ASSERT_TRUE(write_fax_file(pdf, out.file()));

        int status = 0;
        std::string info = run_command("pdfinfo -f 1 -l 2 " + pdf + " 2>&1", &status);
        ASSERT_EQ(status, 0) << info;
        EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
        EXPECT_NE(info.find(std::string("Page    1 size:  ") + c.sizes[0]), std::string::npos) << info;
        EXPECT_NE(info.find(std::string("Page    2 size:  ") + c.sizes[1]), std::string::npos) << info;
        std::string prefix = "t38img" + std::to_string(lose_every);
        std::string errors = run_command("pdfimages -tiff " + pdf + " " + prefix + " 2>&1", &status);
        ASSERT_EQ(status, 0) << errors;
        for (int n = 0; n < 2; ++n) {
            SCOPED_TRACE(n);
            test_page back;
            ASSERT_TRUE(read_tiff_page(prefix + "-00" + std::to_string(n) + ".tif", back));
            const test_page& page = source[static_cast<size_t>(n)];
            ASSERT_EQ(back.width, page.width);
            ASSERT_EQ(back.height, page.height);
            EXPECT_TRUE(back.bits == page.bits);
        }
    }
}

TEST(t38_session_spandsp, sends_queued_pages_that_spandsp_stores) {
    std::vector<test_page> source = {make_test_page(200, 31), make_test_page(90, 32)};
    spandsp_t38_terminal peer(false);
    t30_set_rx_file(peer.t30(), "t38_received.tif", -1);
    session_output_recorder out;
    t38_session s;
    s.set_port(12, 0);
    s.set_output(&out);
    s.set_ids(str("777"), str(""));
    for (const test_page& page : source)
        s.queue_fax_page(t4_encoder(page.as_str(), page.width, page.height).encode(), 2);
    peer.run(s, t38_state::finished, 9000);
    ASSERT_EQ(peer.completion, T30_ERR_OK) << t30_completion_code_to_str(peer.completion);
    EXPECT_EQ(s.state(), t38_state::finished);
    EXPECT_EQ(out.progress.back(), "12 finished 2/2 100");
    std::vector<test_page> back = read_tiff_pages("t38_received.tif");
    ASSERT_EQ(back.size(), 2u);
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(back[n].width, source[n].width);
        ASSERT_EQ(back[n].height, source[n].height);
        EXPECT_TRUE(back[n].bits == source[n].bits);
    }
}

}  // namespace
