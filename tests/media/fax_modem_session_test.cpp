// The audio fax receiver: its start and wait schedule on the sample clock,
// the frames it reads (DCS rates and coding, TSI, MPS), the training check
// and its failure, and whole faxes from spandsp's audio fax sender through
// G.711 mu-law at 9600 bit/s and, after a failed first training, at 7200.
#include <gtest/gtest.h>

extern "C" {
#include <spandsp.h>
}

#include <cstring>
#include <string>
#include <vector>

#include "media/codecs/g711.h"
#include "media/fax/fax_modem_session.h"
#include "media/fax/hdlc.h"
#include "media/fax/v21_modem.h"
#include "tests/log_capture.h"
#include "tests/media/fax_test_util.h"
#include "tests/run_command.h"

namespace {

// Drives the audio fax receiver in blocks of 80 samples and checks its state, its log and the PDF
// it builds. Several tests bring a new session to modem_wait_dcs, play one frame into it and go on
// from the state that follows. Outgoing audio moves the session's clock, incoming audio is what it
// hears, so a test that waits for a deadline has to keep asking for output. The spandsp test
// couples both directions and collects the written file in this recorder.
struct modem_output_recorder : fax_output {
    str file;
    int chunks = 0;
    std::string label, name;
    void write_chunk(int32_t, const str& l, const str& n, const str& chunk, bool first, bool) override {
        // A chunk marked first drops what was gathered before, so file holds one document, while
        // chunks goes on counting.
        if (first) file.clear();
        file += chunk;
        ++chunks;
        label = std::string(l.view());
        name = std::string(n.view());
    }
    void post_progress(int32_t, const str&, const str&, const str&, const str&) override {}
};

bool all_zero(const str& samples) {
    // Goes through the bytes, not the samples: a 16-bit sample is zero exactly when both its bytes
    // are. An empty string counts as silent.
    for (int i = 0; i < samples.length(); ++i)
        if (samples.at(i)) return false;
    return true;
}

str samples_of(const std::vector<int16_t>& v) {
    // The length is in bytes, two per sample, in the machine's own byte order.
    return str(v.data(), static_cast<int>(2 * v.size()));
}

// A session past CED, CSI and DIS, listening for DCS.
void start_listening(fax_modem_session& s) {
    // The last argument is the port number that the log shows, as in "Port 5: Training failed".
    s.modem_start(str("12345"), str("fax.pdf"), 0, 5);
    // The bound of 2000 blocks is 20 s at 8000 samples per second; it keeps a session that hangs
    // from hanging the test.
    for (int i = 0; i < 2000 && s.state() != modem_state::modem_wait_dcs; ++i) s.fax_audio_out(80);
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(s.state(), modem_state::modem_wait_dcs);
}

// A frame as V.21 audio from our own transmitter, fed to the session in
// 10 ms blocks (the session's clock does not move).
void hear_frame(fax_modem_session& s, const str& frame) {
    v21_modem tx;
    // The frame is given without its check sequence, which the HDLC sender adds.
    hdlc_send_frame(tx.transmit_queue(), frame);
    for (int block = 0; block < 1000 && !tx.idle(); ++block) {
        std::vector<int16_t> v(80);
        for (int16_t& x : v) x = tx.next_sample();
        s.fax_audio_in(samples_of(v), false);
    }
    // 400 samples are 50 ms, or 15 bit times at 300 bit/s, so that the end of the frame gets
    // through the receiver before the caller looks at the state.
    std::vector<int16_t> tail(400);
    for (int16_t& x : tail) x = tx.next_sample();
    s.fax_audio_in(samples_of(tail), false);
}

TEST(fax_modem, start_sends_silence_then_the_tone_then_csi_and_dis) {
    log_capture log(log_category::media, 9);
    fax_modem_session s;
    s.modem_start(str("12345"), str("fax.pdf"), 0, 5);
    EXPECT_EQ(s.state(), modem_state::modem_ced);
    EXPECT_FALSE(s.is_receiving());
    int silent = 0;
    while (silent < 200 && all_zero(s.fax_audio_out(80))) ++silent;
    // 301/300 s is about 8027 samples. The first 100 blocks cover 8000 of them, and the tone
    // begins inside block 101, which ends the loop uncounted.
    EXPECT_EQ(silent, 100);  // 301 symbol periods of 1/300 s
    int blocks = 0;
    while (blocks < 1000 && s.state() == modem_state::modem_ced) {
        s.fax_audio_out(80);
        ++blocks;
    }
    EXPECT_EQ(s.state(), modem_state::modem_dis);
    // The block that ended the silence loop already held the start of the tone and is not in this
    // count, hence the tolerance.
    EXPECT_NEAR(blocks, 330, 2);  // the 3.3 s tone
    // The log is copied as soon as the state changes, so both frames must be logged when DIS
    // begins, before their audio has gone out.
    std::string text = log.text();
    // The CSI carries the identity last character first, as plain text.
    EXPECT_NE(text.find("Send CSI ff03402020202020202020202020202020203534333231"), std::string::npos) << text;
    EXPECT_NE(text.find("Send DIS ff1380004678"), std::string::npos);
    for (int i = 0; i < 2000 && s.state() == modem_state::modem_dis; ++i) s.fax_audio_out(80);
    EXPECT_EQ(s.state(), modem_state::modem_wait_dcs);
    EXPECT_TRUE(s.is_receiving());
}

TEST(fax_modem, missing_dcs_repeats_csi_and_dis_without_limit) {
    fax_modem_session s;
    start_listening(s);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The deadline counts outgoing samples only: 300 blocks reach it,
        // the 301st passes it.
        for (int i = 0; i < 300; ++i) s.fax_audio_out(80);
        EXPECT_EQ(s.state(), modem_state::modem_wait_dcs);
        s.fax_audio_out(80);
        EXPECT_EQ(s.state(), modem_state::modem_dis);
        // Stops in the first block that is back in modem_wait_dcs, so the next round counts its
        // 300 blocks from a new deadline.
        for (int i = 0; i < 2000 && s.state() == modem_state::modem_dis; ++i) s.fax_audio_out(80);
        ASSERT_EQ(s.state(), modem_state::modem_wait_dcs);
    }
}

// DCS FIF octets from T.30 bits (numbered from 1).
str dcs_with_bits(std::initializer_list<int> bits) {
    // Address, control and FCF come first; the four FIF octets after them hold bits 1 to 32, and a
    // higher number would fall outside the frame.
    str frame = octets_of({0xFF, 0x13, 0x83, 0, 0, 0, 0});
    // Bit 1 is the lowest bit of octet 3. Bit 11 gives 3 + 10 / 8 = octet 4 and 1 << 2 = 0x04; bit
    // 15 is 0x40 in the same octet.
    for (int n : bits) frame.set_at(3 + (n - 1) / 8, static_cast<uint8_t>(frame.at(3 + (n - 1) / 8) | 1 << ((n - 1) % 8)));
    return frame;
}

TEST(fax_modem, dcs_rate_resolution_and_coding) {
    struct dcs_case {
        const char* name;
        str frame;
        uint32_t rate;
        const char* log_line;  // expected in the log, or empty
        const char* parameters;
        const char* media_box;
    };
    // Ten white rows: 3 points high at fine resolution, 6 at standard.
    const dcs_case cases[] = {
        {"V.29 9600 fine", dcs_with_bits({10, 11, 15}), 9600, "FAX rate 9600", "/K 0 ", "612 3 ]"},
        {"V.29 7200 standard", dcs_with_bits({11, 12}), 7200, "FAX rate 7200", "/K 0 ", "612 6 ]"},
        {"unknown modem code 8", dcs_with_bits({14}), 9600, "Unknown FAX modem 8", "/K 0 ", "612 6 ]"},
        {"two-dimensional", dcs_with_bits({11, 16}), 9600, "DCS: Two-dimensional coding", "/K 4 ", "612 6 ]"},
        {"control 03, FCF 82", octets_of({0xFF, 0x03, 0x82, 0, 0x40, 0}), 9600, "Receive DCS 004000", "/K 0 ",
         "612 3 ]"},
    };
    for (const dcs_case& c : cases) {
        SCOPED_TRACE(c.name);
        log_capture log(log_category::media, 9);
        fax_modem_session s;
        start_listening(s);
        hear_frame(s, c.frame);
        ASSERT_EQ(s.state(), modem_state::modem_training);
        EXPECT_EQ(s.rate(), c.rate);
        EXPECT_EQ(s.receiver().bit_rate(), static_cast<int32_t>(c.rate));
        EXPECT_NE(log.text().find(c.log_line), std::string::npos) << log.text();
        // Rows go straight into the document, past training and the page modem, because the DCS
        // alone has to set the coding and resolution.
        fax_document& doc = s.document();
        feed_text(doc, eol);
        for (int i = 0; i < 10; ++i) feed_text(doc, white_1728 + eol);
        doc.write_pdf_page();
        doc.finish_pdf();
        std::string pdf(doc.pdf_text().view());
        EXPECT_NE(pdf.find(c.parameters), std::string::npos);
        EXPECT_NE(pdf.find(c.media_box), std::string::npos);
    }
}

TEST(fax_modem, frames_read_while_listening) {
    struct frame_case {
        const char* name;
        str frame;
        modem_state after;
        const char* remote_id;
        const char* log_line;
        bool logged;
    };
    str tsi = octets_of({0xFF, 0x03, 0x43});
    tsi += str("123                 ");
    str tsi_cr = octets_of({0xFF, 0x03, 0x43});
    // The identity is built by putting each octet in front of those before it: "1", then "21". The
    // carriage return ends the reading, so the 4 is not taken and no Sender line is logged.
    tsi_cr += str("12\r4");
    const frame_case cases[] = {
        {"TSI: last character first, blanks skipped", tsi, modem_state::modem_wait_dcs, "321", "Sender 321", true},
        {"TSI with a control character stops", tsi_cr, modem_state::modem_wait_dcs, "21", "Sender", false},
        {"MPS with FCF 4F", octets_of({0xFF, 0x13, 0x4F}), modem_state::modem_mcf_more, "", "Recv MPS", true},
        {"a frame of four octets is ignored", octets_of({0xFF, 0x13}), modem_state::modem_wait_dcs, "",
         "Received message", false},
        {"another FCF is logged", octets_of({0xFF, 0x13, 0xFB}), modem_state::modem_wait_dcs, "",
         "Received message fb", true},
        {"bad control octet", octets_of({0xFF, 0x11, 0x4F}), modem_state::modem_wait_dcs, "", "Recv MPS", false},
    };
    for (const frame_case& c : cases) {
        SCOPED_TRACE(c.name);
        log_capture log(log_category::media, 9);
        fax_modem_session s;
        start_listening(s);
        hear_frame(s, c.frame);
        EXPECT_EQ(s.state(), c.after);
        EXPECT_EQ(std::string(s.remote_id().view()), c.remote_id);
        // Compares in both directions: a row with logged false requires that the text is missing.
        EXPECT_EQ(log.text().find(c.log_line) != std::string::npos, c.logged) << log.text();
    }
}

// spandsp's V.29 transmitter sending `bits` zeros after its training, then
// its shutdown; silence after it.  `cut` (when not 0) ends the signal
// after that many samples, as a carrier that just stops.
std::vector<int16_t> v29_burst(int rate, int bits, size_t cut = 0) {
    // Supplies the data bits: a zero while any are left, then the end-of-data status that makes
    // the transmitter shut down. The transmitter keeps a pointer to src, so src must live until
    // v29_tx_free.
    struct source {
        int left;
        static int get_bit(void* user) {
            auto* self = static_cast<source*>(user);
            return self->left-- > 0 ? 0 : SIG_STATUS_END_OF_DATA;
        }
    } src{bits};
    v29_tx_state_t* tx = v29_tx_init(nullptr, rate, false, source::get_bit, &src);
    v29_tx_power(tx, -14.0f);
    std::vector<int16_t> out;
    int16_t block[160];
    // At most 32000 samples, or 4 s. The longest burst here is 1.5 s of data after about 0.25 s of
    // training, so the short block below ends the loop first.
    for (int i = 0; i < 200; ++i) {
        int n = v29_tx(tx, block, 160);
        out.insert(out.end(), block, block + n);
        if (n < 160) break;
    }
    v29_tx_free(tx);
    // Cutting comes before the silence is added, so a cut signal loses its shutdown sequence too.
    if (cut != 0 && cut < out.size()) out.resize(cut);
    out.resize(out.size() + 8000, 0);
    return out;
}

TEST(fax_modem, training_check_passes_or_fails) {
    struct training_case {
        const char* name;
        int rate;
        int bits;
        size_t cut;
        modem_state after;
        const char* log_line;
    };
    // V.29 sends 2400 symbols per second, which is 10/3 samples per symbol. The cut in the third
    // row is thus 2026 + 100 = 2126 samples in integer arithmetic.
    const training_case cases[] = {
        {"1.5 s of zeros at 9600", 9600, 14400, 0, modem_state::modem_cfr, "Received "},
        {"1.5 s of zeros at 7200", 7200, 10800, 0, modem_state::modem_cfr, "Received "},
        // The training sequence (608 symbols) and 30 symbols of data: with the
        // receiver's delay about 200 bits.
        {"about 200 bits are too few: FTT at the deadline", 9600, 14400, 608 * 10 / 3 + 30 * 10 / 3,
         modem_state::modem_ftt, "Port 5: Training failed"},
        {"no carrier at all", 9600, -1, 0, modem_state::modem_ftt, "Port 5: Training failed"},
    };
    for (const training_case& c : cases) {
        SCOPED_TRACE(c.name);
        log_capture log(log_category::media, 9);
        fax_modem_session s;
        start_listening(s);
        // The session sets its receiver from the DCS, so the bits must name the rate at which the
        // burst is made.
        hear_frame(s, c.rate == 9600 ? dcs_with_bits({11}) : dcs_with_bits({11, 12}));
        ASSERT_EQ(s.state(), modem_state::modem_training);
        std::vector<int16_t> audio = c.bits < 0 ? std::vector<int16_t>() : v29_burst(c.rate, c.bits, c.cut);
        audio.resize(40000, 0);  // past the 3 s deadline
        // Leaves at the first change of state, since the session would otherwise move on from the
        // state to be checked.
        for (size_t at = 0; at + 80 <= audio.size() && s.state() == modem_state::modem_training; at += 80) {
            // The training deadline runs on outgoing samples; one block out for one block in keeps
            // it in step with the audio heard.
            s.fax_audio_out(80);
            s.fax_audio_in(str(&audio[at], 160), false);
        }
        EXPECT_EQ(s.state(), c.after);
        EXPECT_NE(log.text().find(c.log_line), std::string::npos) << log.text();
    }
}

TEST(fax_modem, gap_in_page_and_reset) {
    fax_modem_session s;
    start_listening(s);
    hear_frame(s, dcs_with_bits({11}));
    // The session is in modem_training here, after the DCS and before the first page.
    s.fax_audio_in(str(), true);  // a gap before the page does not count
    EXPECT_FALSE(s.gap_in_page());
    std::vector<int16_t> audio = v29_burst(9600, 14400);
    for (size_t at = 0; at + 80 <= audio.size() && s.state() == modem_state::modem_training; at += 80) {
        s.fax_audio_out(80);
        s.fax_audio_in(str(&audio[at], 160), false);
    }
    // CFR needs outgoing audio alone; the page state begins once it has been sent.
    for (int i = 0; i < 1000 && s.state() == modem_state::modem_cfr; ++i) s.fax_audio_out(80);
    ASSERT_EQ(s.state(), modem_state::modem_page);
    EXPECT_FALSE(s.gap_in_page());
    // 160 zero bytes are 80 silent samples; the second argument, not the silence, reports the gap.
    s.fax_audio_in(str(static_cast<unsigned char>(0), 160), true);
    EXPECT_TRUE(s.gap_in_page());
    s.reset();
    EXPECT_TRUE(s.is_idle());
    EXPECT_FALSE(s.gap_in_page());
    EXPECT_TRUE(all_zero(s.fax_audio_out(80)));
}

// spandsp's audio fax machine as the sender; both directions pass through
// G.711 mu-law as on a PCMU call.  `mute_first_training` drops the audio
// of the first training check, so that our FTT makes spandsp fall back.
struct spandsp_fax_sender {
    fax_state_t* fax = nullptr;
    // Stays -1 until spandsp reaches phase E; T30_ERR_OK is 0, so any value from 0 up means that
    // the call has ended.
    int completion = -1;
    static void phase_e(t30_state_t*, void* user, int code) { static_cast<spandsp_fax_sender*>(user)->completion = code; }
    explicit spandsp_fax_sender(const char* tiff) {
        // True makes spandsp the calling side, which fits a session that answers with CED.
        fax = fax_init(nullptr, true);
        fax_set_transmit_on_idle(fax, true);
        t30_state_t* t30 = fax_get_t30_state(fax);
        t30_set_tx_ident(t30, "4321");
        // Without error correction the page arrives as a plain T.4 bit stream instead of HDLC
        // frames.
        t30_set_ecm_capability(t30, false);
        t30_set_tx_file(t30, tiff, -1, -1);
        // spandsp keeps this pointer for the callback, so the object must stay where it is while
        // the fax lives.
        t30_set_phase_e_handler(t30, phase_e, this);
    }
    ~spandsp_fax_sender() { fax_free(fax); }

    void run(fax_modem_session& s, bool mute_first_training, int max_blocks) {
        bool muted = false;
        for (int block = 0; block < max_blocks; ++block) {
            str ours = ulaw_to_linear(linear_to_ulaw(s.fax_audio_out(80)));
            // fax_rx wants a writable array of 16-bit samples, so the byte string is copied.
            std::vector<int16_t> in(80);
            std::memcpy(in.data(), ours.c_str(), 160);
            fax_rx(fax, in.data(), 80);
            std::vector<int16_t> out(80);
            int n = fax_tx(fax, out.data(), 80);
            if (n < 80) std::fill(out.begin() + n, out.end(), 0);
            // Silence replaces the whole first training. The session then misses its deadline and
            // goes to modem_ftt, which sets muted, and the second training is heard.
            if (mute_first_training && s.state() == modem_state::modem_training && !muted) {
                std::fill(out.begin(), out.end(), 0);
            } else if (mute_first_training && s.state() == modem_state::modem_ftt) {
                // Set here and not at the first silenced block, because a training lasts many
                // blocks.
                muted = true;
            }
            if (s.is_receiving()) s.fax_audio_in(ulaw_to_linear(linear_to_ulaw(samples_of(out))), false);
            // Both ends must be done. If one fails, the loop runs to max_blocks and the caller
            // sees it in completion.
            if (completion >= 0 && s.state() == modem_state::modem_mcf_end) return;
        }
    }
};

TEST(fax_modem_spandsp, receives_two_pages_into_a_pdf) {
    std::vector<test_page> source = {make_test_page(200, 41), make_test_page(100, 42)};
    ASSERT_TRUE(write_tiff_pages("audio_source.tif", source, true));
    struct rate_case {
        bool mute_first_training;
        uint32_t rate;
    };
    for (rate_case c : {rate_case{false, 9600}, rate_case{true, 7200}}) {
        SCOPED_TRACE(c.rate);
        // Declared before the session, which holds a pointer to it, so that it is destroyed after
        // the session.
        modem_output_recorder out;
        fax_modem_session s;
        s.set_output(&out);
        s.modem_start(str("5550000"), str("audio.pdf"), 0, 21);
        spandsp_fax_sender peer("audio_source.tif");
        // 12000 blocks are 120 s of line time, counted in samples and not on the wall clock.
        peer.run(s, c.mute_first_training, 12000);
        ASSERT_EQ(peer.completion, T30_ERR_OK) << t30_completion_code_to_str(peer.completion);
        EXPECT_EQ(s.rate(), c.rate);
        EXPECT_EQ(std::string(s.remote_id().view()), "4321");
        // The recorder keeps the label of the latest chunk, so this is the one that came last.
        EXPECT_EQ(out.label, "2");
        EXPECT_EQ(out.name, "audio.pdf");
        // The rate in the file names keeps the second round from reading files left by the first.
        std::string pdf = "audio" + std::to_string(c.rate) + ".pdf";
        ASSERT_TRUE(write_fax_file(pdf, out.file));
        int status = 0;
        std::string info = run_command("pdfinfo " + pdf + " 2>&1", &status);
        ASSERT_EQ(status, 0) << info;
        EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
        std::string prefix = "audioimg" + std::to_string(c.rate);
        std::string errors = run_command("pdfimages -tiff " + pdf + " " + prefix + " 2>&1", &status);
        ASSERT_EQ(status, 0) << errors;
        for (int n = 0; n < 2; ++n) {
            SCOPED_TRACE(n);
            test_page back;
            // pdfimages numbers its files with three digits from 000, so the fixed "-00" serves
            // for up to ten images.
            ASSERT_TRUE(read_tiff_page(prefix + "-00" + std::to_string(n) + ".tif", back));
            const test_page& page = source[static_cast<size_t>(n)];
            ASSERT_EQ(back.width, page.width);
            ASSERT_EQ(back.height, page.height);
            // The pages must match bit for bit: neither mu-law coding nor the fallback may cost a
            // dot.
            EXPECT_TRUE(back.bits == page.bits);
        }
    }
}

}  // namespace
