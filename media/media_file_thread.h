// The media file thread and its hand-over slot.
//
// The threads that carry media never touch the disk.  The RTP thread hands
// one file job at a time to this thread through `media_file_slot`: it fills
// the slot's fields and then sets `busy` (release); the file thread reads
// them, does the blocking system calls, writes its results and clears
// `busy` (release).  The RTP thread touches the slot only while `busy` is
// false (acquire), so the slot needs no lock.
//
// Scale: one job at a time, reads and writes of at most 131072 bytes.
// Hazards: the file thread must not take srv_run_mutex or any lock of the
// halves; it only logs.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/str.h"
#include "core/wait_event.h"

constexpr int32_t media_file_chunk = 131072;
constexpr int32_t media_file_path_size = 4096;

enum class media_file_job : int32_t {
    none = 0,
    open_read = 1,  // open the file and read its first chunk
    read_next = 2,  // read the next chunk
    write = 3,
    remove = 4,
    rename = 5,
};

struct media_file_slot {
    media_file_job job = media_file_job::none;
    std::atomic<bool> busy{false};
    char path[media_file_path_size] = {};
    char buffer[media_file_chunk] = {};  // data read or to write; job 5: the new path
    int32_t length = 0;
    bool create = false;
    bool finish = false;
    int32_t total = 0;
    int32_t format = 0;
    int descriptor = -1;
    bool written = false;  // job 3: the file was opened and every byte written
    str accumulator;       // owned by the RTP thread: the file being loaded
    wait_event wake_up;
};

media_file_slot& media_file_slot_of_process();

// Hands the job to the file thread: sets `busy` and signals it.  The caller
// filled the slot's fields and saw `busy` false.
void hand_media_file_job(media_file_slot& slot, media_file_job job);

// Does the slot's job if it is busy, then clears `busy`.  The file thread's
// step; tests call it in place of the thread.
void run_media_file_job(media_file_slot& slot);

// The media file thread: waits for jobs, never returns.
[[noreturn]] void run_media_file_thread();
