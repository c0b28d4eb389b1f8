// The two one-way queues between the halves.
//
// `pbxsrv_queue` carries commands from the control half to the server half,
// `out_queue` reports from the server half to the control half.  A sender
// appends under the queue's own lock and returns at once; the receiving half
// drains its queue in a timer callback on its own timer queue, so every
// message is handled on the receiver's timer thread under the receiver's run
// mutex.  This is the only path by which work crosses between the halves.
//
// Waking: a control-half post waits for the next `pbxsrv_flush` (the top of
// every pass of the control timer thread and of the main loop, and before
// either waits for the disk to sync a file), which arms
// the server's drain; a server-half post arms the control half's drain at
// once, or, on the server threads, at that thread's next flush, which comes
// in every pass before the thread waits (`out_posts_wait_for_flush`).  Each
// direction is first in, first out with one consumer; there is no order
// between the two directions.
//
// Locking: a half's run mutex comes before a queue mutex, never after.  The
// queue mutexes are innermost: while one is held nothing else is locked and
// no timer is armed.  The drains dispatch without the queue mutex, so a long
// handler never blocks a sender.  The queues are unbounded: a post cannot
// fail and nothing is dropped; each message is one `str` copy (no bytes are
// copied).  Each message carries the moment it was posted, so that a half
// can tell how far behind the other runs.
//
// Bounded passes: one drain hands on at most `queue_drain_limit` messages
// and, when more wait, arms itself again at once behind the entries already
// due on its timer queue, so that a flood in one direction cannot starve the
// other timers of the receiving thread.  Order stays first in, first out.
// The messages left for a later pass are counted.
#pragma once

#include "core/named_mutex.h"
#include "core/str.h"

extern named_mutex& pbxsrv_queue_mutex;
extern named_mutex& out_queue_mutex;

// Control half, holding ctrl_run_mutex: appends one command (an outer item)
// for the server half, which has waited `waited_ns` already (a packet in
// the kernel).  Schedules nothing.
void pbxsrv_post(const str& message, uint64_t waited_ns = 0);
// Control half: when anything was posted since the last flush, arms the
// server half's drain (`pbxsrv_soap`) on the server timer queue at once.
void pbxsrv_flush();
// Server timer callback, run holding srv_run_mutex: hands every queued
// command, in order, to `srv_soap_dispatch`.
void pbxsrv_soap();

// Server half, holding srv_run_mutex: appends one report (an outer item) for
// the control half and arms its drain (`calvorn_soap`) at once, or, on a
// thread that called `out_posts_wait_for_flush`, at its next `out_flush`.
void out_post(const str& message);
// Called once by a server thread that runs `out_flush` in every pass before
// it waits: its reports then wait for that flush, so that the reports of one
// pass wake the control half once.
void out_posts_wait_for_flush();
// Server half, once in every pass of each server thread: arms the control
// half's drain when anything was posted since the last flush.
void out_flush();
// Control timer callback, run holding ctrl_run_mutex: hands every queued
// report, in order, to `ctrl_soap_dispatch`.
void calvorn_soap();

constexpr int queue_drain_limit = 256;

// How far each half runs behind, for the load shedding of the server half
// (scheduler-clock ns).  Server half, inside a command's dispatch: how long
// that command waited in the queue; 0 outside a dispatch.
uint64_t pbxsrv_dispatch_wait_ns();
// Any thread: how long the oldest report still waiting for the control
// half has waited; 0 when none waits.
uint64_t out_queue_wait_ns();
// Any thread: how long the oldest command that the server half has not
// handed on yet has waited (the one in dispatch, else the queue's first);
// 0 when none waits.
uint64_t pbxsrv_backlog_ns();

// Messages waiting in each queue (tests and statistics).
int pbxsrv_queue_size();
int out_queue_size();
// Messages that a drain left for a later pass, since start (a message left
// twice counts twice).
uint64_t pbxsrv_queue_deferred();
uint64_t out_queue_deferred();
