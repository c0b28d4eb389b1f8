// The runner of calls through the server half between two sipp instances,
// set up by the scripted control half: sipp as caller → call port → call
// port → sipp as called side.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "../log_capture.h"
#include "core/file.h"
#include "scripted_control.h"
#include "sip_peers.h"
#include "through_scenarios.h"

// What both sipp runs printed (their exit status) and the server's SIP and
// media log lines with both sipp error logs, for failure messages.
struct through_run {
    std::string caller;
    std::string callee;
    std::string logs;
};

// Starts the scripted control half (then `adjust`, which may replace its
// handlers), runs the called side (none when `uas` is empty) and then the
// caller against the server half, and serves until the called side ends
// too and both ports are free (at most 10 s).
inline through_run run_sipp_pair(scripted_control& control, const std::string& uac, const std::string& uas,
                                 const std::function<void()>& adjust = nullptr) {
    log_capture sip_log(log_category::sip, 5);
    log_capture media_log(log_category::media, 5);
    udp_socket& v4 = sip_udp_sockets()[0];
    std::remove("sipp_errors.log");
    std::remove("uas_errors.log");
    int uas_port = claimed_loopback_port();
    control.start("sip:200@127.0.0.1:" + std::to_string(uas_port));
    if (adjust) adjust();
    FILE* called = nullptr;
    if (!uas.empty()) {
        write_text("uas.xml", uas);
        called = popen(
            sipp("-sf uas.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(uas_port), 5000, "uas_errors.log").c_str(),
            "r");
        if (called) serve_until_udp_bound(uas_port);
    }
    write_text("uac.xml", uac);
    through_run run;
    int status = -1;
    run.caller = serve_while(sipp("-sf uac.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(claimed_loopback_port()) +
                                  " 127.0.0.1:" + std::to_string(v4.local_port())),
                             &status);
    std::string caller_errors(read_file(str("sipp_errors.log"), true).view());
    if (called) run.callee = serve_until_done(called);
    for (int i = 0; i < 1000 && !(scripted_control::port_free(control.caller_port) &&
                                  scripted_control::port_free(control.callee_port));
         ++i)
        serve_pass();
    run.logs = "\n" + sip_log.text() + media_log.text() + "caller errors: " + caller_errors +
               "\ncalled side errors: " + std::string(read_file(str("uas_errors.log"), true).view());
    return run;
}
