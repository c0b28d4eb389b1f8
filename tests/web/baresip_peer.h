// baresip as the phone of the call interop tests of the web folder: where
// Debian put its modules, and the settings of one instance; and the server
// half's work that a call needs besides its media.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/named_mutex.h"
#include "core/timer.h"
#include "media/media_file_thread.h"
#include "scripted_control.h"
#include "sip_peers.h"

// The directory of baresip's modules; empty when baresip is missing.
inline std::string baresip_modules() {
    if (system("command -v baresip >/dev/null 2>&1") != 0) return std::string();
    int found = -1;
    std::string modules = serve_while(
        "ls -d /usr/lib/*/baresip/modules /usr/lib/baresip/modules /usr/local/lib/baresip/modules 2>/dev/null | head -1",
        &found);
    while (!modules.empty() && modules.back() == '\n') modules.pop_back();
    return modules;
}

// The settings of one baresip instance in `dir`: its SIP and RTP ports,
// the file dir/tone.wav as the audio source and what it decodes written to
// dir/rec.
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

// What the server half's other threads do besides the RTP loop, done
// between the passes of the main loop too: the server timers that are due
// (the dialogs' time-outs) and the media file thread's job (recordings).
inline void serve_call_media_and_timers() {
    serve_call_media();
    srv_run_mutex.lock("serve_call_media_and_timers", 1);
    uint64_t now = 0;
    int32_t id = 0;
    for (int i = 0; i < 100 && sip_thread_queue.delay(now, id) == 0; ++i) sip_thread_queue.next();
    srv_run_mutex.unlock("serve_call_media_and_timers", 1);
    run_media_file_job(media_file_slot_of_process());
}
