// Stand-in: the RTP thread's loop runs only the RTP timer queue; the RTP
// loop that polls the call ports' RTP and RTCP sockets replaces it.
#pragma once

// The RTP thread's loop: never returns.
[[noreturn]] void run_pbxsrv_rtp();
