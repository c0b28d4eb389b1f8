// Debian's command-line Duktape ("duk") as the peer of the script
// benchmarks: one round of a "peer.js" in the working directory that
// prints the milliseconds its loop took.
#pragma once

#include <cstdio>

// Seconds that duk spends on the loop of one round (its start-up left
// out), -1 when it did not run.
inline double duk_peer_round() {
    FILE* p = popen("duk peer.js 2>/dev/null", "r");
    if (!p) return -1;
    double ms = -1;
    if (fscanf(p, "%lf", &ms) != 1) ms = -1;
    if (pclose(p) != 0) return -1;
    return ms / 1000;
}
