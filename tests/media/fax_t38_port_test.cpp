// A T.38 fax received through a call port: the port's fax is started by
// command 79, the far end's T.38 answer moves the port's T.38 destination
// to the test's socket, and spandsp's T.38 terminal there sends a two-page
// TIFF; the datagrams go both ways through the port's T.38 socket and its
// receive path, one in four of those towards the port lost (restored from
// the redundancy of the next).  The PDF, written through the media file
// queue, must hold the source pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "media/fax_commands.h"
#include "tests/media/audio_requests.h"
#include "tests/media/rtp_port_fixture.h"
#include "tests/media/spandsp_fax_machine.h"
#include "tests/run_command.h"

namespace {

struct fax_t38_port : rtp_media {};

TEST_F(fax_t38_port, spandsp_sends_two_pages_into_a_pdf) {
    std::vector<test_page> source = {make_test_page(240, 61), make_test_page(120, 62)};
    ASSERT_TRUE(write_tiff_pages("t38_port_source.tif", source, false));
    call_port& p = media_port("fax-t38", codec_pcmu, 20, far_a);
    start_sending(p);
    ssoap_start_t38(msg_item(msg_tag::port, str("fax-t38")) + msg_item(msg_tag::path, str("t38-port.pdf")));
    ASSERT_TRUE(p.t38.is_active());
    ASSERT_TRUE(p.t38_socket.is_open());
    std::string answer = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=image " +
                         std::to_string(far_a.local_port()) +
                         " udptl t38\r\na=T38FaxVersion:0\r\na=T38FaxUdpEC:t38UDPRedundancy\r\n";
    p.on_t38_answer(sdp_session(str(answer.c_str())));
    ASSERT_EQ(p.t38_dest.port, far_a.local_port());
    spandsp_t38_machine peer("t38_port_source.tif");
    ip_adr from = ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), far_a.local_port());
    int datagrams = 0;
    // 20 ms per pass; the fax takes well under two minutes.
    for (int pass = 0; pass < 6000 && (peer.completion() < 0 || audio_requests_queued() > 0); ++pass) {
        for (const str& d : peer.tick())
            if (++datagrams % 4 != 0) p.receive_t38(d, from, clock_ns());
        run_ms(20);
        str d;
        ip_adr sender;
        while (far_a.receive(d, sender)) {
            EXPECT_EQ(sender.port, static_cast<int32_t>(p.t38_socket.local_port()));
            peer.receive(d);
        }
        serve_audio_requests();
    }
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

}  // namespace
