// The audio file cache (audio_cache.h).
#include "media/audio_cache.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"

namespace {
constexpr uint64_t ns_per_second = 1000000000;
}

audio_file_cache& audio_cache() {
    static no_destroy<audio_file_cache> cache;
    return cache.value;
}

audio_cache_entry* audio_file_cache::find(const str& name) {
    auto at = entries_.find(name);
    return at == entries_.end() ? nullptr : &at->second;
}

void audio_file_cache::open_again(audio_cache_entry& entry) {
    ++entry.usage;
    entry.expiry = clock_ns() + static_cast<uint64_t>(entry.linger) * ns_per_second;
    entry.last_use = ++uses_;
}

void audio_file_cache::add(const str& name, const str& data, bool keep_long) {
    remove(name);
    audio_cache_entry& entry = entries_[name];
    entry.usage = 1;
    entry.linger = keep_long ? 3600 : 60;
    entry.expiry = clock_ns() + static_cast<uint64_t>(entry.linger) * ns_per_second;
    entry.data = data;
    entry.last_use = ++uses_;
    bytes_ += data.length();
    evict_to_fit(name);
}

void audio_file_cache::erase(std::map<str, audio_cache_entry>::iterator at) {
    log_message(log_category::media, 8, "Media: Dropping %s from cache", format_arg_str(at->first));
    bytes_ -= at->second.data.length();
    entries_.erase(at);
}

void audio_file_cache::evict_to_fit(const str& keep) {
    while (bytes_ > limit_) {
        auto victim = entries_.end();
        for (auto at = entries_.begin(); at != entries_.end(); ++at) {
            if (at->first == keep) continue;
            if (victim == entries_.end()) {
                victim = at;
                continue;
            }
            bool unused = at->second.usage <= 0, victim_unused = victim->second.usage <= 0;
            if (unused != victim_unused ? unused : at->second.last_use < victim->second.last_use) victim = at;
        }
        if (victim == entries_.end()) return;  // the new file alone is over the bound
        erase(victim);
    }
}

void audio_file_cache::close(const str& name) {
    if (audio_cache_entry* entry = find(name))
        --entry->usage;
    else
        log_message(log_category::media, 5, "Media: File %s not found in the cache for closing", format_arg_str(name));
    uint64_t now = clock_ns();
    for (auto at = entries_.begin(); at != entries_.end();) {
        auto next = std::next(at);
        if (at->second.usage == 0 && (at->second.expiry == 0 || at->second.expiry < now)) erase(at);
        at = next;
    }
}

void audio_file_cache::remove(const str& name) {
    auto at = entries_.find(name);
    if (at == entries_.end()) return;
    bytes_ -= at->second.data.length();
    entries_.erase(at);
}

void audio_file_cache::clear() {
    entries_.clear();
    bytes_ = 0;
}

str audio_file_cache::listing() const {
    uint64_t now = clock_ns();
    str out("[");
    bool first = true;
    for (const auto& [name, entry] : entries_) {
        int32_t seconds = 0;
        if (entry.expiry > now)
            seconds = static_cast<int32_t>((entry.expiry - now + ns_per_second / 2) / ns_per_second);
        if (!first) out += ",";
        first = false;
        out += str("{\"name\":%j,\"usage\":%j,\"duration\":%j,\"size\":%j}", format_arg_str(name),
                   format_arg_int(entry.usage), format_arg_int(seconds), format_arg_int(entry.data.length()));
    }
    out += "]";
    return out;
}

str get_audio_stat() {
    srv_run_mutex.lock("get_audio_stat", 0);
    str out("WAV cache: %d", format_arg_int(audio_cache().count()));
    srv_run_mutex.unlock("get_audio_stat", 0);
    return out;
}

str get_cache_filenames() {
    srv_run_mutex.lock("get_cache_filenames", 0);
    str out = audio_cache().listing();
    srv_run_mutex.unlock("get_cache_filenames", 0);
    return out;
}
