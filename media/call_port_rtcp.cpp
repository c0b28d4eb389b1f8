// What a call port takes from the far end's sender reports (call_port.h).
// The packets themselves are built and walked by rtcp_packets.h.
#include "channel/profiling.h"
#include "media/call_port.h"
#include "media/rtcp_packets.h"

void call_port::process_rtcp_sr(const str& sr, uint64_t now_ms) {
    static const int32_t counter = register_profile_counter("call_port::process_rtcp_sr");
    profile_scope scope(counter);
    rtcp_sr_view view = rtcp_read_sr(sr);
    rtcp_sr_state.last_sr_time = now_ms;
    rtcp_last_sr = view.lsr_of_sender;
    if (log_wanted(log_category::media, 9))
        log_line(log_category::media, 9,
                 str("Port %d: RTCP SR time=%d:%d timestamp=%d packets=%d octets=%d", format_arg_int(index),
                     format_arg_int(static_cast<int32_t>(view.ntp_seconds)),
                     format_arg_int(static_cast<int32_t>(view.ntp_fraction)),
                     format_arg_int(static_cast<int32_t>(view.rtp_timestamp)),
                     format_arg_int(static_cast<int32_t>(view.packets)),
                     format_arg_int(static_cast<int32_t>(view.octets))));
    rtcp_sr_blocks(sr, [&](const str& block) {
        if (block.left(4) != ssrc) return;
        rtcp_sr_state.remote_jitter = static_cast<int32_t>(rtcp_field(block, 12, 4));
        quality.add_rtt(rtcp_round_trip(now_ms, rtcp_field(block, 16, 4), rtcp_field(block, 20, 4)));
    });
}
