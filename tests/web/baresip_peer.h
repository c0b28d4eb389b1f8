// baresip as the phone of the call interop tests of the web folder: where
// Debian put its modules (its settings are written by baresip_config.h);
// and the server half's work that a call needs besides its media.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../baresip_config.h"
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
