// The call ports as start-up and the RTP thread see them.
//
// Stand-in for the call ports: their table of 1024 ports, the RTP and RTCP sockets and the RTP loop.
// No call port exists and the RTP thread only runs the RTP timer queue.
#pragma once

constexpr int call_port_count = 1024;

// Builds the table of call ports from one default call port.
void create_call_ports();
// The RTP thread's loop: never returns.
[[noreturn]] void run_pbxsrv_rtp();
