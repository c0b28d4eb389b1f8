// Waking the control loop out of its poll.
//
// The control loop builds its poll set at the start of a pass and sleeps in
// poll for up to 10 s.  Outbound clients of the control half (web, plain
// TCP and e-mail clients) are often started on the control timer thread (a
// queued message from the server half, a timer) while the main thread
// sleeps over the set it built before: their new socket would wait for the
// next unrelated event.  A client that opens a socket calls
// `wake_control_loop`, which makes the poll return so that the next pass
// polls the socket.  The serving writer (web/durable_answers.h) calls it
// from its own thread after each file it settles, so that the answers
// held for that file go out in the next pass.
//
// One eventfd, opened on first use; waking is a no-op while an earlier wake
// is still pending.  Safe from any thread.
#pragma once

void wake_control_loop();
// The descriptor the control loop polls for reading.
int control_loop_wakeup_fd();
// For the control loop when that descriptor is readable: consumes the wake.
void drain_control_loop_wakeup();
