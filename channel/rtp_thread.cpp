// Stand-in for the RTP loop that polls the call ports' RTP and RTCP sockets.
#include "channel/rtp_thread.h"

#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/timer.h"

void run_pbxsrv_rtp() {
    static no_destroy<timer_thread> rtp;
    timer_thread& t = rtp.value;
    t.queue = &rtp_thread_queue;
    t.half_lock = &srv_run_mutex;
    t.caller = "run_pbxsrv_rtp";
    run_timer_thread(t);
}
