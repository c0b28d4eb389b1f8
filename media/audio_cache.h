// The audio file cache of the server half: whole audio files held in memory
// by file name, so that every call port playing one prompt shares one copy
// of its bytes.
//
// Scale: prompts, music on hold and announcements of every domain; a few
// hundred entries.  The cache is bounded in bytes (`audio_cache_byte_limit`):
// adding an entry that takes it past the bound drops other entries, unused
// ones first, each group least recently used first.  Dropping an entry
// never disturbs a player: players hold a `str` copy that shares the bytes.
//
// An unused entry lingers (60 s, or an hour for files opened to be kept
// long) and is swept by the next close served after its expiry.
//
// Locking: everything here runs under srv_run_mutex, except the two
// statistics functions, which take it themselves.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

constexpr int64_t audio_cache_byte_limit = int64_t{256} << 20;

struct audio_cache_entry {
    int32_t usage = 0;    // open readers
    int32_t linger = 60;  // seconds an entry stays after a use
    uint64_t expiry = 0;  // scheduler clock; 0 is unset
    str data;             // the whole file
    uint64_t last_use = 0;
};

class audio_file_cache {
public:
    explicit audio_file_cache(int64_t byte_limit = audio_cache_byte_limit) : limit_(byte_limit) {}

    // The entry of `name`, or null.
    audio_cache_entry* find(const str& name);
    // One more reader of a cached file: usage + 1, expiry renewed.
    void open_again(audio_cache_entry& entry);
    // Makes the entry of a file just read, with one reader, and drops other
    // entries until the cache fits its bound again.
    void add(const str& name, const str& data, bool keep_long);
    // A reader is done: usage - 1 (a name that is no longer cached is
    // logged), then every unused entry past its expiry is dropped.
    void close(const str& name);
    void remove(const str& name);
    void clear();

    int32_t count() const { return static_cast<int32_t>(entries_.size()); }
    int64_t bytes() const { return bytes_; }
    int64_t limit() const { return limit_; }
    // The JSON listing of the REST API: name, usage, seconds to expiry and
    // size of every entry in name order.
    str listing() const;

private:
    void evict_to_fit(const str& keep);
    void erase(std::map<str, audio_cache_entry>::iterator at);

    std::map<str, audio_cache_entry> entries_;
    int64_t limit_;
    int64_t bytes_ = 0;
    uint64_t uses_ = 0;
};

// The process's cache (server half, under srv_run_mutex).
audio_file_cache& audio_cache();

// "WAV cache: <entries>", for the control half's performance report.  Takes
// srv_run_mutex.
str get_audio_stat();
// The JSON array of the cache entries.  Takes srv_run_mutex.
str get_cache_filenames();
