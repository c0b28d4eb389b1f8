// The RTP thread's loop.
//
// Stand-in for the RTP loop that polls the call ports' RTP and RTCP sockets.
// The loop runs only the RTP timer queue.
#pragma once

// The RTP thread's loop: never returns.
[[noreturn]] void run_pbxsrv_rtp();
