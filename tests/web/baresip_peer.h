// baresip as the phone of the call interop tests of the web folder (its
// settings and module folder come from baresip_config.h): the server half's
// work that a call needs besides its media.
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
