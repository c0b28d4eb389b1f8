// T.38 faxes through a call port: the port's fax is started by command 79,
// the far end's T.38 answer moves the port's T.38 destination to the
// test's socket, and spandsp's T.38 terminal there is the far end; the
// datagrams go both ways through the port's T.38 socket and its receive
// path.  Received: spandsp sends a two-page TIFF, one in four datagrams
// towards the port is lost (restored from the redundancy of the next), and
// the PDF written through the media file queue must hold the source pages.
// Sent: the pages queued by command 85 must reach spandsp's TIFF, with the
// progress reported to the control half.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "media/fax/t4_encoder.h"
#include "media/fax_commands.h"
#include "tests/media/audio_requests.h"
#include "tests/media/rtp_port_fixture.h"
#include "tests/media/spandsp_fax_machine.h"
#include "tests/run_command.h"

namespace {

struct fax_t38_port : rtp_media {
    // A port whose fax command 79 started (the PDF name `pdf` when it
    // receives), switched to T.38 towards far_a as the far end's answer says.
    call_port& t38_port(const char* call_id, const char* pdf) {
        call_port& p = media_port(call_id, codec_pcmu, 20, far_a);
        start_sending(p);
        ssoap_start_t38(msg_item(msg_tag::port, str(call_id)) + msg_item(msg_tag::path, str(pdf)));
        EXPECT_TRUE(p.t38.is_active());
        EXPECT_TRUE(p.t38_socket.is_open());
        std::string answer = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=image " +
                             std::to_string(far_a.local_port()) +
                             " udptl t38\r\na=T38FaxVersion:0\r\na=T38FaxUdpEC:t38UDPRedundancy\r\n";
        p.on_t38_answer(sdp_session(str(answer.c_str())));
        EXPECT_EQ(p.t38_dest.port, far_a.local_port());
        return p;
    }
    // Runs the port and spandsp 20 ms at a time until spandsp is done and
    // the file queue is empty (bounded); every `lose_every`-th datagram
    // towards the port is lost.
    void run_fax(call_port& p, spandsp_t38_machine& peer, int lose_every) {
        ip_adr from = ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), far_a.local_port());
        int datagrams = 0;
        for (int pass = 0; pass < 6000 && (peer.completion() < 0 || audio_requests_queued() > 0); ++pass) {
            for (const str& d : peer.tick())
                if (lose_every == 0 || ++datagrams % lose_every != 0) p.receive_t38(d, from, clock_ns());
            run_ms(20);
            str d;
            ip_adr sender;
            while (far_a.receive(d, sender)) {
                EXPECT_EQ(sender.port, static_cast<int32_t>(p.t38_socket.local_port()));
                peer.receive(d);
            }
            serve_audio_requests();
        }
    }
};

TEST_F(fax_t38_port, spandsp_sends_two_pages_into_a_pdf) {
    std::vector<test_page> source = {make_test_page(240, 61), make_test_page(120, 62)};
    ASSERT_TRUE(write_tiff_pages("t38_port_source.tif", source, false));
    call_port& p = t38_port("fax-t38-in", "t38-port.pdf");
    spandsp_t38_machine peer("t38_port_source.tif", spandsp_t38_machine::role::send_file);
    run_fax(p, peer, 4);
    ASSERT_EQ(peer.completion(), 0) << peer.completion_text();
    int status = 0;
    std::string info = run_command("pdfinfo t38-port.pdf 2>&1", &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    std::string errors = run_command("pdfimages -tiff t38-port.pdf t38portimg 2>&1", &status);
    ASSERT_EQ(status, 0) << errors;
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        test_page back;
        ASSERT_TRUE(read_tiff_page("t38portimg-00" + std::to_string(page) + ".tif", back));
        const test_page& want = source[static_cast<size_t>(page)];
        ASSERT_EQ(back.width, want.width);
        ASSERT_EQ(back.height, want.height);
        EXPECT_TRUE(back.bits == want.bits);
    }
}

TEST_F(fax_t38_port, queued_pages_reach_spandsp) {
    std::vector<test_page> source = {make_test_page(200, 71), make_test_page(90, 72)};
    call_port& p = t38_port("fax-t38-out", "");
    for (const test_page& page : source)
        soap_add_fax_page(msg_item(msg_tag::port, str("fax-t38-out")) +
                          msg_item(msg_tag::body, t4_encoder(page.as_str(), page.width, page.height).encode()) +
                          msg_item_int(msg_tag::comment, 2));
    take_reports();
    spandsp_t38_machine peer("t38_port_received.tif", spandsp_t38_machine::role::receive_file);
    run_fax(p, peer, 0);
    ASSERT_EQ(peer.completion(), 0) << peer.completion_text();
    // Our side ends after spandsp's: DCN goes out, then the session is done.
    for (int pass = 0; pass < 500 && p.t38.state() != t38_state::finished; ++pass) run_ms(20);
    EXPECT_EQ(p.t38.state(), t38_state::finished);
    std::string last_progress;
    for (const auto& [type, payload] : take_reports())
        if (type == static_cast<int>(ctrl_message::ctrl_on_fax_progress)) last_progress = payload;
    EXPECT_NE(last_progress.find("\"state\":\"finished\",\"page\":\"2\",\"pages\":\"2\",\"percent\":\"100\""),
              std::string::npos)
        << last_progress;
    std::vector<test_page> back = read_tiff_pages("t38_port_received.tif");
    ASSERT_EQ(back.size(), 2u);
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(back[n].width, source[n].width);
        ASSERT_EQ(back[n].height, source[n].height);
        EXPECT_TRUE(back[n].bits == source[n].bits);
    }
}

}  // namespace
