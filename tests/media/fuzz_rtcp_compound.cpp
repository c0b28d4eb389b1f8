// Fuzz target for the walk over a received RTCP compound packet as a call
// port does it: every packet, the fields and report blocks of each SR and
// the report blocks of each XR.  Beyond not crashing: every piece handed
// on lies inside the datagram, and the walk visits at most one piece per
// 4 bytes.
#include <cstdint>
#include <cstdlib>

#include "media/rtcp_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    str compound(data, static_cast<int>(size));
    int packets = 0;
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
            rtcp_xr_walk(packet, [&](int, const str& block) {
                if (block.length() > packet.length() || ++blocks > packet.length() / 4) abort();
            });
        }
    });
    return 0;
}
