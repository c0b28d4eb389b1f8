// An audio fax received through a call port: spandsp's fax machine sends a
// two-page TIFF as PCMU RTP to the port's socket, hears the port's answer
// from the RTP the port sends, and the port's fax receiver (started by
// command 79 without T.38) writes the PDF through the media file queue.
// The pages in the PDF must equal the source, at 9600 bit/s and at 7200
// after the first training check is lost and spandsp falls back.  The
// receiver pauses to send (CFR, MCF) between the parts it hears: the
// packets of those pauses must not leave a hole that ends the page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "media/codecs/g711.h"
#include "media/fax_commands.h"
#include "tests/media/audio_requests.h"
#include "tests/media/fax_test_util.h"
#include "tests/media/rtp_port_fixture.h"
#include "tests/media/spandsp_fax_machine.h"
#include "tests/run_command.h"

namespace {

struct fax_audio_port : rtp_media {};

TEST_F(fax_audio_port, spandsp_sends_two_pages_over_pcmu_into_a_pdf) {
    std::vector<test_page> source = {make_test_page(200, 51), make_test_page(100, 52)};
    ASSERT_TRUE(write_tiff_pages("port_fax_source.tif", source, true));
    struct rate_case {
        bool lose_first_training;  // the far end's first training check does not arrive
        uint32_t rate;
    };
    int round = 0;
    for (rate_case c : {rate_case{false, 9600}, rate_case{true, 7200}}) {
        SCOPED_TRACE(c.rate);
        std::string call_id = "fax-audio-" + std::to_string(++round);
        std::string pdf = "port_fax" + std::to_string(c.rate) + ".pdf";
        call_port& p = media_port(call_id.c_str(), codec_pcmu, 20, far_a);
        start_sending(p);
        ssoap_start_t38(msg_item(msg_tag::port, str(call_id.c_str())) + msg_item(msg_tag::path, str(pdf.c_str())) +
                        msg_item(msg_tag::fax_on, str("false")));
        ASSERT_FALSE(p.fax_modem.is_idle());
        spandsp_fax_machine peer("port_fax_source.tif");
        uint32_t seq = 1000, timestamp = 0, rate = 0;
        bool ftt_sent = false;
        // 20 ms per pass; two pages take well under two minutes of fax time.
        for (int pass = 0; pass < 6000 && (peer.completion() < 0 || audio_requests_queued() > 0); ++pass) {
            std::vector<int16_t> out(160);
            peer.transmit(out.data(), 160);
            // The first training check arrives as silence: our FTT makes
            // spandsp fall back a rate.
            if (c.lose_first_training && !ftt_sent && p.fax_modem.state() == modem_state::modem_training)
                std::fill(out.begin(), out.end(), 0);
            deliver(p, rtp_packet(pass == 0, 0, seq, timestamp, str("FAXS"), linear_to_ulaw(str(out.data(), 320))),
                    far_a);
            ++seq;
            timestamp += 160;
            run_ms(20);
            for (const heard_packet& h : hear(far_a)) {
                EXPECT_EQ(h.payload_type, 0);
                str linear = ulaw_to_linear(h.payload);
                std::vector<int16_t> in(static_cast<size_t>(linear.length() / 2));
                std::memcpy(in.data(), linear.c_str(), in.size() * 2);
                peer.receive(in.data(), static_cast<int>(in.size()));
            }
            if (p.fax_modem.state() == modem_state::modem_ftt) ftt_sent = true;
            if (p.fax_modem.state() == modem_state::modem_page) rate = p.fax_modem.rate();
            serve_audio_requests();
        }
        ASSERT_EQ(peer.completion(), 0) << peer.completion_text();
        EXPECT_EQ(ftt_sent, c.lose_first_training);
        EXPECT_EQ(rate, c.rate);
        int status = 0;
        std::string info = run_command("pdfinfo " + pdf + " 2>&1", &status);
        ASSERT_EQ(status, 0) << info;
        EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
        std::string prefix = "port_faximg" + std::to_string(c.rate);
        std::string errors = run_command("pdfimages -tiff " + pdf + " " + prefix + " 2>&1", &status);
        ASSERT_EQ(status, 0) << errors;
        for (int page = 0; page < 2; ++page) {
            SCOPED_TRACE(page);
            test_page back;
            ASSERT_TRUE(read_tiff_page(prefix + "-00" + std::to_string(page) + ".tif", back));
            const test_page& want = source[static_cast<size_t>(page)];
            ASSERT_EQ(back.width, want.width);
            ASSERT_EQ(back.height, want.height);
            EXPECT_TRUE(back.bits == want.bits);
        }
        erase_call_port(p.index);
    }
}

}  // namespace
