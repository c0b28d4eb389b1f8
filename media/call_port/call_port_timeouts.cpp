// Media time-outs and hang-up timers of a call port (call_port.h).
//
// Every timer here runs on the server timer queue with the port's index as
// its argument, so the hang-up always happens on the server timer thread
// under srv_run_mutex, also when the RTP thread found the reason (a busy
// tone arms rtp_timer with 10 ms).  A callback for an index outside the
// table only logs; a released port's timers were disarmed by its release.
#include "channel/reports.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/timer.h"
#include "media/call_port/call_port_table.h"

namespace {

void arm_rtp_timer(call_port& p, int64_t delay_ns) {
    p.rtp_timer.callback(sip_thread_queue, delay_ns, callback_argument(call_port::rtp_hangup, p.index));
}

// Nanoseconds of the inactivity limit left after the last media, or 0.
int64_t media_time_left(const call_port& p, uint64_t now) {
    int64_t limit = static_cast<int64_t>(s_to_ns(static_cast<int32_t>(p.rtp_timeout)));
    int64_t left = p.last_rx_time ? ns_diff(p.last_rx_time, now) + limit : 0;
    if (left <= 0 && p.last_media_time) left = ns_diff(p.last_media_time, now) + limit;
    return left;
}

void hang_up_for_media(call_port& p, const char* reason, const char* cause) {
    p.hdr_reason = str(reason);
    p.hangup(str(cause));
    p.sending = false;
}

}  // namespace

void call_port::set_rtp_timeout(int32_t seconds) {
    srv_run_mutex.must_own("set_rtp_timeout", 1);
    // A detected tone has armed its own hang-up; it is not pushed back.
    if (tone_detector.detected) return;
    rtp_timeout = static_cast<uint32_t>(seconds);
    arm_rtp_timer(*this, static_cast<int64_t>(s_to_ns(seconds)));
}

void call_port::set_abs_timeout(int32_t seconds, const str& reason) {
    abs_reason = reason;
    abs_timer.callback(sip_thread_queue, static_cast<int64_t>(s_to_ns(seconds)),
                       callback_argument(call_port::abs_hangup, index));
}

void call_port::rtp_hangup(int32_t port_index) {
    if (!valid_port_index(port_index)) {
        log_message(log_category::media, 2, "Port %d: Call for RTP timeout not found", format_arg_int(port_index));
        return;
    }
    call_port& p = call_ports[static_cast<size_t>(port_index)];
    if (p.hangup_cause == "forced_cleanup") {
        report_hangup(port_index, str("timeout"), str());
        erase_call_port(port_index);
        log_message(log_category::media, 5, "Port %d: Port was erased forcefully", format_arg_int(port_index));
        return;
    }
    int64_t left = media_time_left(p, clock_ns());
    if (left > 0) {
        arm_rtp_timer(p, left);
        if (p.log_wanted(log_category::media, 8))
            p.log_line(log_category::media, 8, str("Port %d: Media activity audit", format_arg_int(port_index)));
        return;
    }
    if (p.tone_detector.detected) {
        if (p.log_wanted(log_category::media, 5))
            p.log_line(log_category::media, 5,
                       str("Port %d: Hangup tone detected on call from %s to %s", format_arg_int(port_index),
                           format_arg_str(p.local_party.uri().get_user()),
                           format_arg_str(p.remote_party.uri().get_user())));
        hang_up_for_media(p, "Preemption;cause=3;text=\"Busy Tone\"", "busy");
        return;
    }
    if (!p.media_expected || p.answer_time == 0) return;
    if (p.t38.is_active() && !p.t38.pages_left()) {
        if (p.log_wanted(log_category::media, 4))
            p.log_line(log_category::media, 4,
                       str("Port %d: Looks like a fax call. Need not generate the RTP hangup email for this...",
                           format_arg_int(port_index)));
        p.hangup(str());
        p.sending = false;
        return;
    }
    if (p.tx_packets == 0) {
        if (p.log_wanted(log_category::media, 5))
            p.log_line(log_category::media, 5, str("Port %d: Unconnected call", format_arg_int(port_index)));
        hang_up_for_media(p, "Preemption;cause=3;text=\"No Media\"", "oneway");
        return;
    }
    if (p.session_audit_pending) return;
    p.session_audit_pending = true;
    if (p.log_wanted(log_category::sip, 7))
        p.log_line(log_category::sip, 7,
                   str("Port %d: Performing session audit because of media timeout", format_arg_int(port_index)));
    p.local_sdp.session_version = p.local_sdp.session_version.increment_decimal();
    p.send_info(str(), str());
    arm_rtp_timer(p, static_cast<int64_t>(s_to_ns(static_cast<int32_t>(p.rtp_timeout))));
}

void call_port::abs_hangup(int32_t port_index) {
    if (!valid_port_index(port_index)) {
        log_message(log_category::media, 2, "Maximum call duration: Call %d not found", format_arg_int(port_index));
        return;
    }
    call_port& p = call_ports[static_cast<size_t>(port_index)];
    if (p.log_wanted(log_category::media, 5))
        p.log_line(log_category::media, 5,
                   str("Port %d: %s on %s", format_arg_int(port_index), format_arg_str(p.abs_reason),
                       format_arg_str(p.call_id)));
    p.hdr_reason = str("Preemption;cause=3;text=\"Maximum Call Duration\"");
    p.call_state = 580;
    p.hangup(str("duration"));
}

void call_port::cleanup_hangup(int32_t port_index) {
    if (valid_port_index(port_index)) erase_call_port(port_index);
}
