// Fuzz target for the walk over a received RTCP compound packet as a call
// port does it: every packet, the fields and report blocks of each SR and
// the report blocks of each XR, handed to the extended-report state as
// reception does (RRTR, DLRR) and the far end's VoIP metrics block turned
// into its report text.  Beyond not crashing: every piece handed
// on lies inside the datagram, and the walk visits at most one piece per
// 4 bytes.
#include <cstdint>
#include <cstdlib>

#include "media/rtcp_packets.h"
#include "media/rtcp_xr.h"
#include "media/voice_quality.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    str compound(data, static_cast<int>(size));
    int packets = 0;
    rtcp_xr_state quality;
    str ours("\x11\x22\x33\x44", 4);
    rtcp_walk(compound, [&](int type, const str& packet) {
        if (packet.length() > compound.length() || ++packets > compound.length() / 4) abort();
        if (type == 200) {
            rtcp_sr_view v = rtcp_read_sr(packet);
            if (v.lsr_of_sender.length() > 4) abort();
            rtcp_sr_blocks(packet, [&](const str& block) {
                if (block.length() > 24) abort();
                (void)rtcp_round_trip(v.ntp_seconds, rtcp_field(block, 16, 4), rtcp_field(block, 20, 4));
            });
        } else if (type == 207) {
            int blocks = 0;
            rtcp_xr_walk(packet, [&](int block_type, const str& block) {
                if (block.length() > packet.length() || ++blocks > packet.length() / 4) abort();
                if (block_type == 4) quality.note_rrtr(block, 5);
                if (block_type == 5) quality.process_dlrr(block, ours, 1700000000000ull);
                if (block_type == 7) (void)voip_metrics_text(block, 0);
            });
        }
    });
    if (quality.rtt_samples > 16 || quality.rtt_avg < 0 || quality.rrtr_lsr.length() > 4) abort();
    return 0;
}
