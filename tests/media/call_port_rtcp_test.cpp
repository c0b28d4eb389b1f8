// A call port's reading of the far end's sender reports: the NTP middle and
// arrival of the last SR (our next report's LSR and DLSR), the round trip
// and jitter from the report block about our SSRC only, whatever the
// report count says, and the MEDIA level 9 line.
#include <gtest/gtest.h>

#include "core/named_mutex.h"
#include "media/call_port/call_port.h"
#include "media/rtcp_packets.h"
#include "tests/log_capture.h"

namespace {

str be32(uint32_t v) {
    return str(static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v));
}

str block_about(const str& ssrc, uint32_t jitter, uint32_t lsr, uint32_t dlsr) {
    return ssrc + str(static_cast<unsigned char>(0), 8) + be32(jitter) + be32(lsr) + be32(dlsr);
}

}  // namespace

TEST(call_port_rtcp, sender_report_of_the_far_end) {
    srv_run_mutex.lock("call_port_rtcp_test", 1);
    call_port port;
    port.index = 7;
    port.ssrc = be32(0x11223344);
    uint64_t now_ms = 1700000000000ull;
    uint32_t middle = rtcp_ntp_of(now_ms).middle();
    // Header with a report count of 0, then two blocks: one about another
    // SSRC, one about ours (a round trip of 3 s, 65536 × 3).
    str sr = str("\x80\xC8\x00\x12", 4) + be32(0x55667788) + be32(0xE1000001) + be32(0xABCD0000) + be32(8000) +
             be32(50) + be32(8000);
    sr += block_about(be32(0x99999999), 77, 0, 0);
    sr += block_about(port.ssrc, 40, middle - 65536 * 4, 65536);
    log_capture log(log_category::media, 9);
    port.process_rtcp_sr(sr, now_ms);
    EXPECT_EQ(port.rtcp_sr_state.last_sr_time, now_ms);
    EXPECT_EQ(port.rtcp_last_sr, be32(0x0001ABCD));
    EXPECT_EQ(port.rtcp_sr_state.remote_jitter, 40);
    EXPECT_EQ(port.quality.rtt_avg, 3 * 65536);
    EXPECT_EQ(port.quality.rtt_samples, 1);
    EXPECT_EQ(log.text(), "Port 7: RTCP SR time=-520093695:-1412628480 timestamp=8000 packets=50 octets=8000\n");

    // A truncated SR: the fields read as missing bytes, nothing else.
    port.process_rtcp_sr(sr.left(12), now_ms + 1);
    EXPECT_EQ(port.rtcp_last_sr, str("\x00\x01", 2));
    EXPECT_EQ(port.quality.rtt_samples, 1);

    // Our next SR reports it: LSR, and 40 s later DLSR 40 × 65536.
    port.process_rtcp_sr(sr, now_ms);
    rtcp_sr_fields f;
    f.last_sr = port.rtcp_last_sr;
    f.last_sr_time = port.rtcp_sr_state.last_sr_time;
    f.now_ms = now_ms + 40000;
    str ours = rtcp_sender_report(f);
    EXPECT_EQ(rtcp_field(ours, 44, 4), 0x0001ABCDu);
    EXPECT_EQ(rtcp_field(ours, 48, 4), 2621440u);
    srv_run_mutex.unlock("call_port_rtcp_test", 1);
}
