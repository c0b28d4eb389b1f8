// What the message channel installs in the folders below it: the registry's
// carriers of settings and SIP log filters to the server half, the flush of
// the control-to-server queue before every round of the control timer
// thread, every pass of the main loop and the daily maintenance, the main
// loop's row of the DNS-answer socket, the entries of the server network
// and server timer threads, the media load and the profiler switch of the
// performance probe, the two queues' sizes in the memory report, the
// resolver's query sender, the names of its drain callbacks and of the
// resolver's timer callbacks in the statistics, the DNS service for the
// control half's clients (command 23, message 24), and the handlers of the
// notices, rejected certificates, connection time-outs and trunk states.  The folder's one record
// of what it installs; the wiring (app/wiring.cpp) calls it at start-up,
// before the threads start.
#pragma once

void install_channel();
