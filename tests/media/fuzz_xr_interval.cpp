// Fuzz target for the extended reports built from what a peer chooses: the
// sequence numbers, timestamps and arrival times of its RTP packets and its
// "rtcp-xr" attribute.  Input: two bytes that pick the block size limits,
// then records of 12 bytes (extended sequence number, RTP timestamp,
// arrival), with a report after every 64 records.  Beyond not crashing:
// every block stays below its negotiated limit, the XR packet holds only
// whole blocks and its length field matches.
#include <cstdint>
#include <cstdlib>

#include "core/format.h"
#include "media/codec_registry.h"
#include "media/rtcp_packets.h"
#include "media/rtcp_xr.h"

namespace {

uint32_t fuzz_xr_be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void fuzz_xr_report(rtcp_xr_state& q) {
    static const str remote("\x55\x66\x77\x88", 4), ours("\x11\x22\x33\x44", 4);
    q.build_voip_metrics(remote, codec_pcmu, 20);
    q.build_stat_summary(remote);
    str xr = q.build_xr(remote, ours, 123456789);
    if (xr.empty()) return;
    if (xr.length() % 4 != 0 || rtcp_field(xr, 2, 2) != static_cast<uint32_t>(xr.length() / 4 - 1)) abort();
    int covered = 8;
    rtcp_xr_walk(xr, [&](int type, const str& block) {
        covered += block.length();
        int limit = type == 1 ? q.loss_rle_max : type == 2 ? q.dup_rle_max : type == 3 ? q.rcpt_times_max : 1 << 30;
        if (block.length() >= limit || block.length() % 4 != 0) abort();
    });
    if (covered != xr.length()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 16) return 0;
    rtcp_xr_state q;
    str sdp = str("pkt-loss-rle=%d pkt-dup-rle=%d pkt-rcpt-times=%d stat-summary voip-metrics",
                  format_arg_int(data[0] * 64), format_arg_int(data[1] * 64), format_arg_int(data[0] * 16 + data[1]));
    q.parse_sdp(sdp);
    int records = 0;
    for (size_t at = 2; at + 12 <= size; at += 12) {
        const uint8_t* r = data + at;
        q.add_transit(fuzz_xr_be32(r + 4), static_cast<int>(fuzz_xr_be32(r + 8)));
        q.note_packet(static_cast<int>(fuzz_xr_be32(r)), fuzz_xr_be32(r + 4), static_cast<int>(fuzz_xr_be32(r + 8)));
        if (++records % 64 == 0) fuzz_xr_report(q);
    }
    fuzz_xr_report(q);
    return 0;
}
