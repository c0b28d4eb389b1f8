// The send clock of the call ports: one 10 ms timer on the RTP timer queue
// serves every sending port.
//
// Each tick adds 10 ms to every sending port that is not in RTP
// pass-through mode and lets a port whose packet time is reached send one
// packet (`call_port::send_rtp`).  The clock stops by itself when no port
// qualifies and restarts with `start_sending` or `restart_rtp_clock`.
// Behind its due time it runs ticks back to back, but never catches up
// more than 40 ms: beyond that the missed ticks are dropped.
//
// Everything runs under srv_run_mutex: the ticks on the RTP thread,
// `start_sending` from commands on the server timer thread.
#pragma once

#include <cstdint>

#include "media/call_port/call_port.h"

constexpr uint64_t rtp_tick_ns = 10000000;

// One tick (the clock's timer callback).
void next_rtp_batch();
// Arms the clock for one tick from now unless it is armed.
void restart_rtp_clock();
// Puts the port into the send clock (nothing for a failed dialog) and runs
// a tick at once when the clock is stopped.
void start_sending(call_port& port);
// The due time of the next tick; 0 while the clock is stopped.
uint64_t rtp_clock_due();
// Stops the clock (tests).
void stop_rtp_clock();
