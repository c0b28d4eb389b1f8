// The loopback socket pair on which the server half's DNS answers for the
// control half's clients reach the main loop, and the loop's dispatch of
// them.
//
// The control timer thread writes each answer (message 24, its payload as
// it came) into the server end (`ctrl_on_dns_answer`); the main loop polls
// the control end and hands each answer to the waiting client named by the
// requester's first word (`dispatch_dns_response`): "imap" and a number,
// "wc", "pc", "email" or "mongodb" and the client's key.  The same pair carries the
// one-byte datagram "X" that wakes the main loop after an outbound
// connection was started on the control timer thread; datagrams shorter
// than 2 bytes are dropped.  An answer for a client that is gone, or for a
// kind without a receiver, is dropped without a message.
//
// Under ctrl_run_mutex (main thread and control timer thread).
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/udp_socket.h"
#include "system/control_loop.h"

// The control end (read by the loop) and the server end (written on the
// control timer thread).
udp_socket& dns_answer_control_end();
udp_socket& dns_answer_server_end();

// Opens both ends on loopback port 0, each with the other as destination.
// Under ctrl_run_mutex, once at start.
void open_dns_answer_pair();
// The control loop's row for the control end (source `dns_answers`).
poll_source_row dns_answer_poll_row();
// Message 24: the payload as one datagram on the server end.
void ctrl_on_dns_answer(const str& payload);
// Reads one datagram from the control end and hands the answer on.
void dispatch_dns_response(udp_socket& socket);

// The receivers of the answers, by requester kind: the client's key (the
// rest of the requester after its first word; a number for IMAP), the
// record type text, the name asked for and the answer.
struct dns_answer_clients {
    void (*imap)(int32_t client, const str& type, const str& answer) = nullptr;
    void (*web)(const str& key, const str& type, const str& name, const str& answer) = nullptr;
    void (*plain)(const str& key, const str& type, const str& name, const str& answer) = nullptr;
    void (*email)(const str& key, const str& type, const str& name, const str& answer) = nullptr;
    void (*mongodb)(const str& key, const str& type, const str& name, const str& answer) = nullptr;
};
dns_answer_clients& dns_answer_clients_to_install();
