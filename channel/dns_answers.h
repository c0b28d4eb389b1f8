// The loopback socket pair on which the server half returns DNS answers for
// the control half's clients, and the control loop's reading of it.
//
// The server half writes each answer into its end; the control loop reads
// the other end (`dispatch_dns_response`) and hands the answer to the
// waiting client.
//
// Stand-in for the DNS resolver's control-side clients, which replace `dispatch_dns_response`.
// An answer is read and dropped, since no control-side client waits for one
// yet.
#pragma once

#include "net/udp_socket.h"
#include "system/control_loop.h"

// The control end (read by the loop) and the server end (written by the
// server half).
udp_socket& dns_answer_control_end();
udp_socket& dns_answer_server_end();

// Opens both ends on loopback port 0, each with the other as destination.
// Under ctrl_run_mutex, once at start.
void open_dns_answer_pair();
// The control loop's row for the control end (source `dns_answers`).
poll_source_row dns_answer_poll_row();
// Reads one answer from the control end and hands it on.
void dispatch_dns_response(udp_socket& socket);
