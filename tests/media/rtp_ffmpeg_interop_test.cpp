// RTP interop with ffmpeg on loopback, through the real RTP loop on the
// real clock: ffmpeg sends a 440 Hz tone as PCMU RTP (20 ms packets, as a
// phone does: the receive path takes whole 10 ms pieces only) to one
// call port, the connected port sends it on as PCMA, and a second ffmpeg
// receives that stream by SDP and writes the samples.  The tone must come
// out whole (level-matched SNR at least 30 dB over the middle second) and
// the receiver must accept every packet as RTP of its SDP.  The loop and
// the sending ffmpeg run under the RTP thread's real-time policy where the
// system allows it, as the server's RTP thread and a phone keep their time
// on a busy machine.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "channel/rtp_thread.h"
#include "codec_test_support.h"
#include "core/clock.h"
#include "core/named_mutex.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "media/rtp_loop_media.h"
#include "media/rtp_sending.h"
#include "tests/loopback_ports.h"
#include "tests/media_serving_priority.h"
#include "tests/peer_process.h"

namespace {

// The best level-matched SNR of one second of `test` from its middle
// against the tone, over every alignment of one tone period and more.
double tone_snr_db(const std::vector<int16_t>& test, double hz) {
    if (test.size() < 16000) return -1;
    std::vector<int16_t> window(test.begin() + static_cast<long>(test.size() / 2 - 4000),
                                test.begin() + static_cast<long>(test.size() / 2 + 4000));
    double best = -1e9;
    for (int phase = 0; phase < 200; ++phase) {
        std::vector<int16_t> reference(window.size());
        for (size_t i = 0; i < reference.size(); ++i)
            reference[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * (static_cast<double>(i) + phase / 10.0) / 8000));
        best = std::max(best, level_matched_snr_db(reference, window, 0));
    }
    return best;
}

}  // namespace

TEST(rtp_ffmpeg_interop, pcmu_in_is_sent_on_as_pcma_with_the_audio_intact) {
    if (system("ffmpeg -hide_banner -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    register_codecs();
    if (call_ports.empty()) create_call_ports();
    clockid_t saved_clock = scheduler_clock;
    scheduler_clock = CLOCK_MONOTONIC;
    srv_run_mutex.lock("rtp_ffmpeg_interop_test", 1);
    for (int32_t i = 0; i < call_port_count; ++i)
        if (!call_ports[static_cast<size_t>(i)].is_free()) erase_call_port(i);
    call_port_map.clear();
    stop_rtp_clock();
    while (rtp_thread_queue.size() > 0) rtp_thread_queue.next();

    // The receiver's ports (RTP on an even one, RTCP above it), claimed for
    // this process.
    int32_t sink_port = free_port_block(47000, 2, 2);
    ASSERT_NE(sink_port, 0);

    auto port_for = [](const char* call_id, int32_t codec) -> call_port& {
        int32_t i = allocate_call_port(str(call_id), str("t"));
        call_port& p = call_ports[static_cast<size_t>(i)];
        p.prepare_dialog(str(call_id));
        p.port_range_begin = 47200;
        p.port_range_end = 47400;
        p.allocate_ports();
        p.srtp_tx_key.clear();
        p.symmetric_rtp = true;
        p.call_state = 200;
        p.ptime = 20;
        p.codec = codec;
        add_payload_mapping(p.payload_maps, static_payload_type(codec), codec);
        return p;
    };
    call_port& in = port_for("ffmpeg-in", codec_pcmu);
    call_port& out = port_for("ffmpeg-out", codec_pcma);
    out.sdp_media_adr = ip_adr::from_bytes(str("\x7F\x00\x00\x01", 4), sink_port);
    out.update_rtp_dest();
    in.set_rtp_dest({out.index});
    out.set_rtp_dest({in.index});
    in.determine_pt_mode();
    out.determine_pt_mode();

    std::string sdp = scratch("receive.sdp");
    std::string sdp_text = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=calvorn\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
                           std::to_string(sink_port) + " RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n";
    file_of_bytes(sdp, sdp_text.data(), sdp_text.size());
    std::string raw = scratch("received.raw");
    peer_process receiver, sender;
    ASSERT_TRUE(receiver.start({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-protocol_whitelist",
                                "file,udp,rtp", "-i", sdp, "-t", "2.5", "-f", "s16le", "-ac", "1", "-ar", "8000", raw},
                               scratch("receiver.log")));
    // A stalled sender would leave the port's queue empty for a moment and
    // the tone would go on later than its time.
    std::vector<std::string> send_command;
    if (system("chrt --rr 1 true 2>/dev/null") == 0) send_command = {"chrt", "--rr", "1"};
    for (const char* word : {"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=8000:duration=3.5:samples_per_frame=160", "-ac", "1",
                             "-ar", "8000", "-c:a", "pcm_mulaw", "-packetsize", "172", "-f", "rtp"})
        send_command.push_back(word);
    send_command.push_back("rtp://127.0.0.1:" + std::to_string(in.rtp_port));
    ASSERT_TRUE(sender.start(send_command, scratch("sender.log")));

    rtp_loop_services& services = rtp_loop_services_to_install();
    rtp_loop_services saved_services = services;
    services.prepare = nullptr;
    services.serve = serve_media_sockets;
    {
        media_serving_priority priority;
        rtp_loop_state loop;
        uint64_t end = clock_ns() + s_to_ns(10);
        while (receiver.running() && clock_ns() < end) rtp_loop_pass(loop);
    }
    services = saved_services;
    sender.stop();
    receiver.stop();

    EXPECT_GT(in.rx_packets, 100u);
    EXPECT_EQ(out.pt_mode, 0u);  // PCMU does not suit the PCMA port: transcoding
    std::vector<int16_t> heard = samples_of_file(raw);
    EXPECT_GE(heard.size(), 16000u) << read_file(scratch("receiver.log"));
    EXPECT_GE(tone_snr_db(heard, 440), 30.0);

    for (int32_t i = 0; i < call_port_count; ++i)
        if (!call_ports[static_cast<size_t>(i)].is_free()) erase_call_port(i);
    call_port_map.clear();
    stop_rtp_clock();
    while (rtp_thread_queue.size() > 0) rtp_thread_queue.next();
    srv_run_mutex.unlock("rtp_ffmpeg_interop_test", 1);
    scheduler_clock = saved_clock;
}
