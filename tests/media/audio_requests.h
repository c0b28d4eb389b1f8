// Serving the audio file requests in a test: the RTP loop's pass and the
// media file thread's jobs, run in turn on the test's thread until the
// queue is empty (bounded).
#pragma once

#include "media/audio_file_queue.h"
#include "media/media_file_thread.h"

inline void serve_audio_requests() {
    media_file_slot& slot = media_file_slot_of_process();
    for (int pass = 0; pass < 10000 && audio_requests_queued() > 0; ++pass) {
        fd_audio_prepare();
        if (slot.busy.load()) run_media_file_job(slot);
    }
}
