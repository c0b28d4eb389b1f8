// The server half's queue of audio file requests, served by the RTP thread.
//
// Call ports, recordings, packet capture, the fax engine and two commands of
// the control half queue requests here (read, close, append, delete,
// rename, flush).  `fd_audio_prepare`, once per pass of the RTP loop,
// answers from memory whatever it can (cache hits, closes, flushes) and
// hands the one request that needs the disk to the media file thread
// (media_file_thread.h); the request stays at the head of the queue until
// the thread is done, so requests are served strictly in order.  Files read
// land whole in the audio cache (audio_cache.h).
//
// File names are relative to the working directory ('\' reads as '/').  A
// name that would leave it (absolute, or with a ".." component) is refused
// with a log line: a read of it gives an empty file, other requests are
// dropped.
//
// Locking: the queue is guarded by srv_run_mutex; every function here
// asserts that the caller holds it.
#pragma once

#include <cstdint>

#include "core/str.h"

enum class audio_request_kind : int32_t { read_open = 0, read_close = 1, append = 2, remove = 3, rename = 4, flush = 5 };

struct audio_file_request {
    audio_request_kind kind = audio_request_kind::read_open;
    str name;
    str data;  // bytes to append; the new name of a rename
    uint32_t format = 0;
    uint32_t total = 0;
    bool create = false;
    bool finish = false;  // append: last one; read: keep the file an hour
    bool cache_only = false;
    uint32_t domain = 0;
    str owner_text;
    bool dispatched = false;
};

// Producers (srv_run_mutex held).
void read_open(const str& name, bool keep_long);
void read_close(const str& name);
void delete_something(const str& name, bool cache_only);
// `data` must not exceed 131072 bytes.  A WAV format code (1, 2, 7, 49) gives
// the file its header at creation and completes it with `finish`; any other
// code writes the bytes raw.  With `finish`, the control half is told that
// the file has been written (only when it was).
void append_something(int32_t domain, const str& owner_text, const str& name, const str& data, int32_t format,
                      bool create, bool finish, int32_t total);
void rename_something(const str& name, const str& new_name);
void audio_flush(const str& name);

// Serves the queue without waiting (RTP thread, srv_run_mutex held).
void fd_audio_prepare();
// Requests waiting, the one being served included.
int32_t audio_requests_queued();

// Command 2: drop a file from the cache.
void soap_audio_flush(const str& payload);
