// Packet capture through the real media path: a port that captures writes
// what its far end sent and what it sent back into one pcap file, which
// tshark reads as RTP in both directions with increasing times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/audio_coding.h"
#include "media/pcap_writer.h"
#include "tests/media/audio_requests.h"
#include "tests/media/rtp_port_fixture.h"
#include "tests/run_command.h"

namespace {

struct capture_media : rtp_media {};

TEST_F(capture_media, received_and_sent_rtp_reach_the_file) {
    call_port& a = media_port("capture-a", codec_pcmu, 20, far_a);
    call_port& b = media_port("capture-b", codec_pcmu, 20, far_b);
    // Each port is the other's destination, so what far_a sends to a leaves through b towards
    // far_b.
    a.set_rtp_dest({b.index});
    b.set_rtp_dest({a.index});
    start_sending(b);
    a.local_rtp_adr = ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), static_cast<int32_t>(a.rtp_port));
    b.local_rtp_adr = ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), static_cast<int32_t>(b.rtp_port));
    // Both ports capture under the same number and name, and the single file media-0003.pcap read
    // below has to hold the packets of both.
    a.pcap_start(3, "media");
    b.pcap_start(3, "media");
    std::vector<int16_t> tone = sine(160 * 25, 1000, 8000);
    // One coder state serves all 25 chunks, so the encoding runs on from packet to packet.
    codec_state coder;
    for (int k = 0; k < 25; ++k) {
        std::vector<int16_t> chunk(tone.begin() + 160 * k, tone.begin() + 160 * (k + 1));
        // Sequence numbers and timestamps advance together: k = 24 gives sequence 34 and timestamp
        // 3840, 160 samples for each 20 ms step.
        deliver(a, rtp_packet(k == 0, 0, 10 + k, 160 * k, str("FARA"), encode_audio(coder, codec_pcmu, samples_str(chunk))),
                far_a);
        run_ms(20);
    }
    // This count is compared exactly with the file later; the check for 20 only makes sure that
    // enough audio came through.
    size_t sent = hear(far_b).size();
    ASSERT_GE(sent, 20u);
    a.pcap_close();
    b.pcap_close();
    serve_audio_requests();

    int status = 0;
    // The -d options make tshark decode both local ports as RTP, and 2>&1 puts the shell's "not
    // found" into the text searched next.
    std::string fields = run_command(
        "HOME=. tshark -n -r pcap/media-0003.pcap -d udp.port==" + std::to_string(a.rtp_port) + ",rtp -d udp.port==" +
            std::to_string(b.rtp_port) + ",rtp -T fields -e frame.time_epoch -e udp.dstport -e rtp.seq 2>&1 </dev/null",
        &status);
    // Tested before the status, since a missing tshark also ends with a non-zero status.
    if (fields.find("not found") != std::string::npos) GTEST_SKIP() << "tshark is not installed";
    ASSERT_EQ(status, 0) << fields;
    size_t to_a = 0, to_far_b = 0, lines = 0;
    double last = 0;
    for (size_t at = 0; at < fields.size();) {
        size_t end = fields.find('\n', at);
        std::string line = fields.substr(at, end - at);
        at = end == std::string::npos ? fields.size() : end + 1;
        if (line.empty() || line[0] < '0' || line[0] > '9') continue;  // tshark's own notices
        lines++;
        // stod stops at the tab, so only the epoch time is read; equal times pass.
        double t = std::stod(line);
        EXPECT_GE(t, last) << line;
        last = t;
        std::string port = line.substr(line.find('\t') + 1);
        port = port.substr(0, port.find('\t'));
        if (port == std::to_string(a.rtp_port)) to_a++;
        if (port == std::to_string(far_b.local_port())) to_far_b++;
    }
    EXPECT_EQ(to_a, 25u) << fields;
    EXPECT_EQ(to_far_b, sent) << fields;
    // Together with the two counts above, this rules out packets to any third port.
    EXPECT_EQ(lines, 25 + sent) << fields;
}

}  // namespace
