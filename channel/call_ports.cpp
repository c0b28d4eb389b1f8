// Stand-in for the call ports: their table of 1024 ports, the RTP and RTCP sockets and the RTP loop.
#include "channel/call_ports.h"

#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/timer.h"

void create_call_ports() {}

void run_pbxsrv_rtp() {
    static no_destroy<timer_thread> rtp;
    timer_thread& t = rtp.value;
    t.queue = &rtp_thread_queue;
    t.half_lock = &srv_run_mutex;
    t.caller = "run_pbxsrv_rtp";
    run_timer_thread(t);
}
