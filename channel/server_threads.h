// The server half's network and timer threads, its DNS client sockets and
// the media load measure with its overload guard.
//
// The server network thread polls only the server half's two DNS client
// sockets (SIP sockets belong to the control half's main loop) and hands
// each answer to the server half's resolver (`server_dns_resolver`).  The server timer thread runs
// the server timer queue, and with it all SIP processing of the server half,
// since every command of the control half arrives as the timer callback
// `pbxsrv_soap`.  Each thread holds srv_run_mutex except while it waits and
// flushes `out_queue` once in every pass.
//
// The media load is the RTP thread's busy share, fed once per pass of the
// RTP loop; it is written under srv_run_mutex by the RTP thread only and
// read without a lock by other threads (`media_cpu_usage`).  Above the limit
// the guard hangs up at most one RTP-sending call every 2 s.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "core/timer.h"
#include "net/ip_adr.h"
#include "net/udp_socket.h"

// The server half's DNS client sockets, closed until the thread entry opens
// them.
extern udp_socket& dns_client_socket4;
extern udp_socket& dns_client_socket6;
// Opens the IPv4 socket when `ipv4`, the IPv6 one when `ipv6`, each on the
// any-address and a port the system chooses.  Called by the entry of the
// server network thread before `run_pbxsrv_sip`.
void open_dns_client_sockets(bool ipv4, bool ipv6);

// Sends one DNS query to port 53 of the server (4 or 16 address bytes)
// through the DNS client socket of its family: the resolver's query sender.
// A family without an open socket loses the query; the resolver's resend
// timer recovers.
void send_dns_query(const str& server_address, const str& query);

// The server network thread: never returns.
[[noreturn]] void run_pbxsrv_sip();
// One pass of it, for a caller that holds srv_run_mutex: flush, poll for at
// most `wait_ms` without the lock, then take in what is ready.
void pbxsrv_sip_pass(int wait_ms);
// Consecutive poll time-outs of the network thread (tests and statistics).
int32_t pbxsrv_sip_idle_count();

// The server timer thread: never returns.
[[noreturn]] void run_pbxsrv_sip_timer();
// Its thread record; a caller that holds srv_run_mutex may run rounds of it
// with timer_thread_round.
extern timer_thread& server_timer_thread;

// Media load: once per RTP pass with the end of the previous wait, the start
// and the end of this wait (scheduler-clock ns).  Holding srv_run_mutex.
void performance_statistics(uint64_t previous_end, uint64_t wait_start, uint64_t wait_end);
// The RTP thread's load in whole percent; read without a lock.
int32_t media_cpu_usage();
// The smoothed load in hundredths of a percent.
int32_t media_load();
// Sets the load and forgets the partial sample and the last drop (tests).
void set_media_load(int32_t value);

// What the overload guard needs of the call ports, installed by them at
// start-up; without it the guard never acts.
struct overload_guard_hooks {
    int32_t (*call_count)() = nullptr;          // entries of the Call-ID map
    int32_t (*first_sending_port)() = nullptr;  // first port in Call-ID order that sends RTP, -1 for none
    // Hangs up the port's call (index, load in percent, performance_limit,
    // number of calls).
    void (*drop_call)(int32_t index, int32_t load_percent, int32_t limit_setting, int32_t calls) = nullptr;
};
overload_guard_hooks& overload_guard_hooks_to_install();
