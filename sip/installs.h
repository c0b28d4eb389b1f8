// What the SIP layer installs in the folders below it: the main loop's
// handler of SIP/UDP datagrams, its row of outbound SIP connections and its
// test of the SIP log watch list, the automatic blacklisting's description
// of a failed SIP request, the server half's entry of received packets
// (command 38) with its domain filter's view of the domain table, and its
// packet count, and the control half's output of the server half's SIP
// packets (message 58) with the expiry of the INVITEs held for woken apps.
// The
// folder's one record of what it installs; the wiring (app/wiring.cpp)
// calls it at start-up.
#pragma once

void install_sip();
