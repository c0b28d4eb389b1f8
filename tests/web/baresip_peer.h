// baresip as the far end of calls through two call ports in the web
// folder's interop tests: its settings (one SIP port, an RTP port range, a
// tone file as audio source, what it decodes written as WAV files), where
// Debian keeps its modules, and the server-half work a case does between
// the passes of the main loop while a call runs.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "channel/rtp_thread.h"
#include "channel/server_threads.h"
#include "core/clock.h"
#include "core/named_mutex.h"
#include "media/media_file_thread.h"
#include "sip_peers.h"

// The module directory of the installed baresip; empty when there is none.
// Debian installs the modules next to the library directory of the
// architecture.
inline std::string baresip_modules() {
    int found = -1;
    std::string modules = serve_while(
        "ls -d /usr/lib/*/baresip/modules /usr/lib/baresip/modules /usr/local/lib/baresip/modules 2>/dev/null | head -1",
        &found);
    while (!modules.empty() && modules.back() == '\n') modules.pop_back();
    return modules;
}

// The settings of one baresip instance in `dir`: its SIP port, ten RTP
// ports from `rtp_port`, dir/tone.wav as the audio source and what it
// decodes written to dir/rec.  `account` is the line of its accounts file.
inline void write_baresip_config(const std::string& dir, int sip_port, int rtp_port, const std::string& account,
                                 const std::string& modules) {
    ASSERT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir + "/rec").c_str()), 0);
    write_text((dir + "/config").c_str(),
               "poll_method epoll\nsip_listen 127.0.0.1:" + std::to_string(sip_port) +
                   "\ncall_local_timeout 60\naudio_source aufile," + dir + "/tone.wav\nausrc_srate 8000\n"
                   "ausrc_channels 1\naudio_level no\naudio_buffer 20-160\nrtp_ports " +
                   std::to_string(rtp_port) + "-" + std::to_string(rtp_port + 9) +
                   "\nrtp_timeout 0\njitter_buffer_delay 1-10\nnet_interface 127.0.0.1\n"
                   "module_path " + modules + "\nmodule g711.so\nmodule aufile.so\nmodule sndfile.so\nmodule_tmp account.so\n"
                   "module_app menu.so\nsnd_path " + dir + "/rec\nmenu_bell no\nringback_disabled yes\n");
    write_text((dir + "/accounts").c_str(), account + "\n");
}

// What the server half's other threads do, done between the passes of the
// main loop: passes of the RTP loop for about 15 ms (the send clock runs
// one tick per pass and catches up at most 40 ms, so the main loop's own
// wait of up to 10 ms costs no packet), the server timers that are due (the
// dialogs' time-outs) and the media file thread's job.  The media load is
// set back to 0: the load probe counts the time between two waits of the
// RTP loop as media work, which here includes the main loop's pass, and
// would drop the call as an overload.
inline void serve_call_media() {
    static rtp_loop_state state;
    srv_run_mutex.lock("baresip_call_media", 1);
    uint64_t start = clock_ns();
    for (int i = 0; i < 10 && clock_ns() - start < 15000000; ++i) rtp_loop_pass(state);
    set_media_load(0);
    uint64_t now = 0;
    int32_t id = 0;
    for (int i = 0; i < 100 && sip_thread_queue.delay(now, id) == 0; ++i) sip_thread_queue.next();
    srv_run_mutex.unlock("baresip_call_media", 1);
    run_media_file_job(media_file_slot_of_process());
}

// Serves the calls' media in every pass while it lives.
struct call_media_served {
    call_media_served() { serve_also = serve_call_media; }
    ~call_media_served() { serve_also = nullptr; }
    call_media_served(const call_media_served&) = delete;
    call_media_served& operator=(const call_media_served&) = delete;
};
